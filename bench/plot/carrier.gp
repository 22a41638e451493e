# Packets lost once the stream was found, against Eb/N0, under the phase-noise mask DVB-S2
# uses for satellite links (bench/receiver_bench carrier-sweep): 333 kBd and 1 MBd, rate 1/2.
# Columns: Eb/N0, then for each rate the share lost (1: the stream never found) and the
# times the stream was lost. A second file, before, drawn dashed when it exists: the same
# sweep with an earlier build.
width = 1000; height = 560
load "style.gp"
set title "Packets lost under an LNB's phase noise (the DVB-S2 satellite mask), rate 1/2\n{/*0.85 cf32 at 2 samples per symbol, carrier 0.05 R_s off, clock 100 ppm; a point at 10^{-4} lost none}" font ",12"
set xlabel "E_b/N_0 (dB, per useful bit)"
set ylabel "share of packets lost once the stream was found"
set logscale y
set yrange [5e-5:2]
set format y "10^{%L}"
set xtics 1.5
at_floor(v) = v > 0 ? v : 1e-4   # none lost: drawn on the floor
set key top right
have_before = exists("before") && before ne "" ? 1 : 0
plot data using 1:(at_floor($2)) with linespoints lc rgb "#1f77b4" lw 1.8 pt 7 ps 0.8 title "333 kBd", \
     data using 1:(at_floor($4)) with linespoints lc rgb "#d62728" lw 1.8 pt 7 ps 0.8 title "1 MBd", \
     (have_before ? before : data) using 1:(have_before ? at_floor($2) : NaN) with linespoints lc rgb "#1f77b4" dt 2 lw 1.2 pt 6 ps 0.8 title (have_before ? "333 kBd, the loop alone (before)" : ""), \
     (have_before ? before : data) using 1:(have_before ? at_floor($4) : NaN) with linespoints lc rgb "#d62728" dt 2 lw 1.2 pt 6 ps 0.8 title (have_before ? "1 MBd, the loop alone (before)" : "")
