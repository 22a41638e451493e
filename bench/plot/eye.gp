# The eye diagram (bench/modem_pictures eye): the I component after the matched filter,
# traces of two symbol periods overlaid, the sampling instants and symbol levels marked.
width = 800; height = 560
load "style.gp"

stats data using 1 nooutput
traces = STATS_blank   # one blank line after each trace

set title "Eye diagram after the matched filter\n{/*0.85 the I component of random symbols at 8 samples per symbol, roll-off α = 0.35}" font ",12"
set xlabel "time (symbol periods from a sampling instant)"
set ylabel "I (relative to the mean symbol level)"
set xrange [-0.5:1.5]
set xtics 0.25
set mxtics 5
set yrange [-1.8:1.8]
set ytics 0.5
set mytics 5
set key below horizontal
set bmargin 6
set samples 2   # the marks are drawn from "+", once each
plot data using 1:2 with lines lc rgb "#e81f4e9c" lw 0.6 notitle, \
     NaN with lines lc rgb "#1f4e9c" lw 1.5 title sprintf("%d traces, overlaid", traces), \
     for [t in "0 1"] "+" using (t + 0):(-1.8):(0):(3.6) with vectors nohead lc rgb "#d62728" dt 2 lw 1.5 \
       title (t eq "0" ? "sampling instants" : ""), \
     for [l in "-1 1"] "+" using (-0.5):(l + 0):(2):(0) with vectors nohead lc rgb "#2ca02c" dt 3 lw 2.5 \
       title (l eq "1" ? "symbol levels ±1" : "")
