# DVB-S2 packet error rate against Es/N0 (bench/s2_error_rates, one data block a MODCOD and
# frame size): normal frames solid, short frames dashed in their MODCOD's colour; marked,
# the standard's ideal Es/N0 for quasi-error-free reception of each MODCOD (normal frames)
# and the target, a packet error rate below 1e-4 at that figure + 0.3 dB.
width = 1000; height = 620
load "style.gp"

stats data using 3 nooutput
curves = STATS_blocks
array name[curves]
array size[curves]
array qef[curves]
do for [i = 1:curves] {
  stats data index (i - 1) using (name[i] = strcol(1), size[i] = strcol(2), qef[i] = $8, 0) nooutput
}
colour(n) = n eq "QPSK-1/2" ? "#1f77b4" : n eq "QPSK-3/4" ? "#2ca02c" : n eq "8PSK-2/3" ? "#d62728" : \
            n eq "16APSK-3/4" ? "#9467bd" : "#ff7f0e"
positive(v) = v > 0 ? v : NaN   # no error seen: below what the run can measure

set title "DVB-S2 packet error rate against E_s/N_0, white Gaussian noise, ideal timing\n{/*0.85 the decoding chain as vardelin-decode runs it (noise measured on the known symbols); a curve stops at its first point without an error}" font ",12"
set xlabel "E_s/N_0 (dB)"
set ylabel "packet error rate"
set xrange [0:15]
set xtics 1
set logscale y
set yrange [1e-5:1]
set format y "10^{%L}"
set key at 13.1, 0.6 right top font ",9"
do for [i = 1:curves] {
  if (size[i] eq "normal") {
    set label i sprintf("%s QEF %.2f dB", name[i], qef[i]) at qef[i] - 0.1, 2e-5 rotate by 90 left front \
      tc rgb colour(name[i]) font ",9"
    set arrow i from qef[i], 1e-5 to qef[i], 1 nohead lc rgb colour(name[i]) dt 3 lw 1
  }
}
set arrow 100 from 0, 1e-4 to 15, 1e-4 nohead lc rgb "#888888" dt 2
set label 100 "target 10^{-4} at QEF + 0.3 dB" at 10.5, 1.4e-4 tc rgb "#666666" font ",9"
normal(i, v) = size[i] eq "normal" ? v : NaN
short(i, v) = size[i] eq "short" ? v : NaN
plot for [i = 1:curves] data index (i - 1) using 3:(normal(i, positive($7))) with linespoints \
       lc rgb colour(name[i]) dt 1 pt 7 ps 0.6 title (size[i] eq "normal" ? sprintf("%s normal frames", name[i]) : ""), \
     for [i = 1:curves] data index (i - 1) using 3:(short(i, positive($7))) with linespoints \
       lc rgb colour(name[i]) dt 2 pt 6 ps 0.6 title (size[i] eq "short" ? sprintf("%s short frames", name[i]) : "")
