#!/usr/bin/env bash
# The DVB-S2 error-rate picture: bench/s2_error_rates in two processes (the curves split
# between them), then gnuplot (bench/plot/s2-error-rates.gp) into
# packaging/screenshots/s2-error-rates.png; the data stay in build/bench/pictures/.
#
#   bash bench/s2_error_rates.sh [PACKETS]   PACKETS per point, default 10000
#   bash bench/s2_error_rates.sh --replot    draw again from the last run's data
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARDELIN_BENCH_BUILD:-$root/build/bench}
data=$build/pictures
out=$root/packaging/screenshots

if ! command -v gnuplot >/dev/null; then
  source "$root/scripts/apt_install.sh"
  apt_install gnuplot-nox
fi

if [[ ${1:-} != --replot ]]; then
  packets=${1:-10000}
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELIN_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target s2_error_rates >/dev/null
  mkdir -p "$data"
  "$build/bench/s2_error_rates" "$packets" 0245 >"$data/s2-a.dat" &
  "$build/bench/s2_error_rates" "$packets" 136 >"$data/s2-b.dat"
  wait
  # No blank lines after the last curve: gnuplot would count an empty block after it.
  cat "$data/s2-a.dat" "$data/s2-b.dat" | grep -v '^#' | awk 'NF { for (; blank > 0; --blank) print ""; print; next } { ++blank }' \
    >"$data/s2-error-rates.dat"
fi
GNUPLOT_LIB=$root/bench/plot gnuplot -e "data='$data/s2-error-rates.dat'; out='$out/s2-error-rates.png'" \
  "$root/bench/plot/s2-error-rates.gp"
echo "Written: $out/s2-error-rates.png" >&2
