# The power density of the modulator's output (bench/modem_pictures power-density): the
# whole band on the left, the band edge on the right, with the roll-off's corner
# frequencies and the out-of-band limit (50 dB below the in-band level beyond 0.75 Rs).
width = 1100; height = 600
load "style.gp"

stats data using (abs($1) >= 0.75 ? $2 : NaN) name "out_of_band" nooutput

corner_low = 0.5 * (1 - 0.35)    # fN(1 - alpha), in Rs
corner_high = 0.5 * (1 + 0.35)   # fN(1 + alpha)
limit_f = 0.75
limit_db = -50
floor_db = -100
set style line 1 lc rgb "#1f4e9c" lw 1.5
set style line 2 lc rgb "#2ca02c" dt 2 lw 1.5
set style line 3 lc rgb "#ff7f0e" dt 2 lw 1.5
set style line 4 lc rgb "#d62728" lw 1.5
set samples 2   # the marks below are drawn from "+", once each

set multiplot layout 1, 2 title "Power density of the modulator's output\n{/*0.85 200 000 random symbols, 8 samples per symbol, roll-off α = 0.35; Welch estimate, Hann window, 1024 bins}" font ",12"
set ylabel "power density (dB relative to the in-band level)"
set yrange [floor_db:5]
set ytics 10
set mytics 2
set xlabel "frequency from the carrier (units of R_s, the symbol rate)"
set bmargin 7

# Whole band, -FS/2 to FS/2: the marks on both sides, and the legend for both panels.
set title "the whole band, ±F_S/2"
set xrange [-4:4]
set xtics 1
set mxtics 4
set key below horizontal maxcols 2
plot data using 1:2 with lines ls 1 title "power density", \
     for [s in "-1 1"] "+" using (s * corner_low):(floor_db):(0):(105) with vectors nohead ls 2 \
       title (s eq "1" ? "f_N(1-α) = 0.325 R_s" : ""), \
     for [s in "-1 1"] "+" using (s * corner_high):(floor_db):(0):(105) with vectors nohead ls 3 \
       title (s eq "1" ? "f_N(1+α) = 0.675 R_s" : ""), \
     for [s in "-1 1"] "+" using (s * limit_f):(limit_db):(s * (4 - limit_f)):(0) with vectors nohead ls 4 \
       title (s eq "1" ? "-50 dB beyond 0.75 R_s" : "")

# The band edge, each mark labelled.
set title "the band edge"
set xrange [0:1.25]
set xtics 0.25
set mxtics 5
unset key
set label 1 "f_N(1 - α)\n0.325 R_s" at corner_low + 0.015, -75 left tc rgb "#2ca02c"
set label 2 "f_N(1 + α)\n0.675 R_s" at corner_high - 0.015, -85 right tc rgb "#ff7f0e"
set label 3 "0.75 R_s, -50 dB" at limit_f + 0.02, limit_db + 4 left tc rgb "#d62728"
set label 4 sprintf("highest beyond 0.75 R_s:\n%.1f dB", out_of_band_max) at 0.95, -30 center
set arrow 1 from 0.95, -37 to 0.75 + 0.01, out_of_band_max + 1 lc rgb "#555555" size graph 0.015, 20
plot data using 1:2 with lines ls 1, \
     "+" using (corner_low):(floor_db):(0):(105) with vectors nohead ls 2, \
     "+" using (corner_high):(floor_db):(0):(105) with vectors nohead ls 3, \
     "+" using (limit_f):(limit_db):(1.25 - limit_f):(0) with vectors nohead ls 4, \
     "+" using (limit_f):(floor_db):(0):(limit_db - floor_db) with vectors nohead ls 4 dt 4
unset multiplot
