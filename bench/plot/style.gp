# What the pictures share: the terminal, the font, the grid. Loaded by each picture's
# script, which sets width and height first and is run from bench/pictures.sh as
#   GNUPLOT_LIB=bench/plot gnuplot -e "data='IN.dat'; out='OUT.png'" bench/plot/NAME.gp
set terminal pngcairo enhanced size width, height font "DejaVu Sans,11" linewidth 1.2
set output out
set encoding utf8
set grid xtics ytics mxtics mytics lc rgb "#dddddd" lw 0.8, lc rgb "#eeeeee" lw 0.5
set border 3 lc rgb "#555555"
set tics nomirror
set key opaque box lc rgb "#bbbbbb" samplen 2.5
