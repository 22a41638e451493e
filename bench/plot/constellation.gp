# The synchronising receiver's constellation (bench/receiver_pictures): on the left the
# matched filter's output at the nominal symbol times before synchronisation, on the right
# the symbols the carrier loop decides on after lock; the ideal QPSK points marked.
width = 1100; height = 600
load "style.gp"

set multiplot layout 1, 2 title "The receiver's constellation, QPSK through a channel 0.1 R_s off, sample clock +300 ppm, E_b/N_0 8 dB\n{/*0.85 from a real run: our modulator at 4 samples per symbol, the reference channel model, the synchronising receiver}" font ",12"
set size ratio -1
set xrange [-1.6:1.6]
set yrange [-1.6:1.6]
set xtics 0.5
set ytics 0.5
set mxtics 5
set mytics 5
set xlabel "I (relative to the RMS symbol, unit mean power)"
set ylabel "Q (relative to the RMS symbol, unit mean power)"
set key below
set bmargin 7
ideal = "'-' using 1:2 with points pt 2 ps 2.5 lw 2.5 lc rgb '#d62728' title 'ideal points (±0.707, ±0.707)'"

set title "before synchronisation: matched filter at the nominal times"
plot data index 0 using 1:2 with points pt 7 ps 0.25 lc rgb "#1f4e9c" notitle, \
     NaN with points pt 7 ps 0.6 lc rgb "#1f4e9c" title "symbols (spinning with the offset)", \
     @ideal
0.7071 0.7071
-0.7071 0.7071
-0.7071 -0.7071
0.7071 -0.7071
e

set title "after: the carrier loop's input to its decisions, locked"
plot data index 1 using 1:2 with points pt 7 ps 0.25 lc rgb "#1f4e9c" notitle, \
     NaN with points pt 7 ps 0.6 lc rgb "#1f4e9c" title "symbols after timing and carrier recovery", \
     @ideal
0.7071 0.7071
-0.7071 0.7071
-0.7071 -0.7071
0.7071 -0.7071
e
unset multiplot
