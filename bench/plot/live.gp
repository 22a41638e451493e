# A live run (bench/live_run): a bursty encoder with a stall into vardelin-convert --fill, the
# output pulled at the channel's rate. Top: what the encoder wrote, what the channel carried
# and how much of it was the encoder's; bottom: the correction each PCR got.
width = 900; height = 640
load "style.gp"

set multiplot layout 2, 1 title "Live on the air with --fill: 333 kS/s at rate 1/2, an encoder that stalls for 400 ms" font ",12"
set xlabel "time since the encoder started (s)"
set autoscale xfix
set ylabel "rate (kbit/s, per 100 ms)"
set yrange [0:*]
set key top right
plot data index 0 using 1:2 with steps lc rgb "#1f4e9c" lw 1.2 title "written by the encoder", \
     data index 0 using 1:3 with steps lc rgb "#d62728" lw 2 title "sent on the channel (always full: Ru)", \
     data index 0 using 1:4 with steps lc rgb "#2ca02c" lw 1.2 title "of which the encoder's packets"
set ylabel "PCR correction (ms)"
set yrange [*:*]
set key top right
plot data index 1 using 1:2 with linespoints pt 7 ps 0.4 lc rgb "#9467bd" title "each PCR: restamped minus written"
unset multiplot
