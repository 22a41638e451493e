# The decoder's error rates against Eb/N0 (bench/error_rates, one data block a code rate):
# the bit error rate after Viterbi on the left, the packet error rate after Reed-Solomon on
# the right. Marked: EN 300 421's Eb/N0 for quasi-error-free reception at each rate (an
# implementation margin of 0.8 dB included) and its bit error rate of 2e-4 after Viterbi.
# A last block named "1/2-sync" (the synchronising receiver at rate 1/2) is drawn dashed in
# rate 1/2's colour on the left.
width = 1200; height = 640
load "style.gp"

stats data using 2 nooutput
rates = STATS_blocks
array name[rates]
do for [i = 1:rates] {   # each block's rate, from its first column
  stats data index (i - 1) using (name[i] = strcol(1), 0) nooutput
}
sync = name[rates] eq "1/2-sync" ? 1 : 0
coded = rates - sync   # the blocks of the known-timing decoder
quasi_error_free(rate) = rate eq "1/2" ? 4.5 : rate eq "2/3" ? 5.0 : rate eq "3/4" ? 5.5 : \
                         rate eq "5/6" ? 6.0 : rate eq "7/8" ? 6.4 : NaN
ber_quasi_error_free = 2e-4
colour(i) = word("#1f77b4 #2ca02c #d62728 #9467bd #ff7f0e", i)
positive(v) = v > 0 ? v : NaN   # no error seen: below what the run can measure

set multiplot title "Error rates of the decoder against E_b/N_0, QPSK with white Gaussian noise\n{/*0.85 the real chain: cf32 at 2 samples per symbol, matched filter, 8-bit soft decisions; a curve stops at its first point without an error}" font ",12"
set xlabel "E_b/N_0 (dB, per useful bit)"
set xrange [1:7]
set xtics 1
set mxtics 4
set logscale y
set yrange [1e-7:1]
set format y "10^{%L}"
set ytics 10
set mytics 10
unset key   # one legend for both panels, under them
set samples 2   # the marks are drawn from "+", once each
do for [i = 1:coded] {
  set label i sprintf("%s: %.1f dB", name[i], quasi_error_free(name[i])) \
    at quasi_error_free(name[i]) - 0.14, 0.6 rotate by 90 right front tc rgb colour(i) font ",10"
}
mark_standard = "for [i = 1:coded] '+' using (quasi_error_free(name[i])):(1e-7):(0):(1 - 1e-7) with vectors nohead lc rgb colour(i) dt 2 lw 1.2"
mark_ber = "'+' using (1):(ber_quasi_error_free):(6):(0) with vectors nohead lc rgb '#555555' dt 4 lw 1.5"
curves = "for [i = 1:coded] data index (i - 1) using 2:(positive(column(column_of_rate))) with linespoints lc rgb colour(i) lw 1.5 pt 7 ps 0.6"

set size 0.5, 0.78
set origin 0, 0.12
set title "bit errors after the Viterbi decoder"
set ylabel "bit error rate"
column_of_rate = 3
synchronising = sync ? "data index (rates - 1) using 2:(positive($3)) with linespoints lc rgb colour(1) dt 2 lw 1.5 pt 6 ps 0.7" : "NaN notitle"
plot @curves, @synchronising, @mark_standard, @mark_ber

set origin 0.5, 0.12
set title "packets the Reed-Solomon decoder could not correct"
set ylabel "packet error rate"
column_of_rate = 4
plot @curves, @mark_standard

# The legend: an empty plot along the bottom.
set size 1, 0.12
set origin 0, 0
unset title; unset xlabel; unset ylabel; unset label; unset grid; unset border; unset tics; unset logscale
set xrange [0:1]; set yrange [0:1]
set lmargin 0; set rmargin 0; set tmargin 0; set bmargin 0
set key center center vertical maxrows 3 reverse Left samplen 3 font ",10"
plot for [i = 1:coded] NaN with linespoints lc rgb colour(i) lw 1.5 pt 7 ps 0.6 title sprintf("rate %s", name[i]), \
     (sync ? NaN : 1 / 0) with linespoints lc rgb colour(1) dt 2 lw 1.5 pt 6 ps 0.7 title (sync ? "1/2, synchronising receiver (0.1 R_s, 300 ppm)" : ""), \
     NaN with lines lc rgb "#555555" dt 2 lw 1.2 title "EN 300 421: quasi-error-free E_b/N_0", \
     NaN with lines lc rgb "#555555" dt 4 lw 1.5 title "EN 300 421: BER 2·10^{-4}"
unset multiplot
