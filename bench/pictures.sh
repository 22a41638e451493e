#!/usr/bin/env bash
# README's pictures, drawn by gnuplot (bench/plot/) from what the project's own programs
# print: the power density of the modulator's output and its eye after the matched filter
# (bench/modem_pictures), the decoder's bit and packet error rates against Eb/N0
# (bench/error_rates, which prints its table as it measures), and a live run with --fill of a
# bursty encoder that stalls (bench/live_run, 8 seconds of real time), and the synchronising
# receiver's constellation before and after lock (bench/receiver_pictures; it needs the
# reference channel model, hence the tests configured on, though none is built), and the
# packets it loses under an LNB's phase noise against Eb/N0 (bench/receiver_bench
# carrier-sweep, about 10 minutes of CPU; a carrier-before.dat beside the data, the same
# sweep by an earlier build, is drawn dashed). Writes power-density.png, eye.png,
# error-rates.png, live.png, constellation.png and carrier.png into packaging/screenshots/ and
# keeps the data beside the build, in build/bench/pictures/. Installs Debian's gnuplot-nox when gnuplot is missing.
#
#   bash bench/pictures.sh [PACKETS]   PACKETS per error-rate point, default 4000 (about
#                                      3 minutes of CPU; 800 for a quick look)
#   bash bench/pictures.sh --replot    draw again from the data of the last run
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
  packets=${1:-4000}
  bash "$root/scripts/setup.sh" bench >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELIN_BUILD_BENCH=ON \
    -DVARDELIN_BUILD_GUI=OFF -DVARDELIN_BUILD_TESTS=ON >/dev/null
  cmake --build "$build" --target modem_pictures error_rates live_run vardelin-convert receiver_pictures \
    receiver_bench >/dev/null
  mkdir -p "$data"
  "$build/bench/modem_pictures" power-density >"$data/power-density.dat"
  "$build/bench/modem_pictures" eye >"$data/eye.dat"
  "$build/bench/error_rates" "$packets" | tee "$data/error-rates.dat"
  "$build/bench/live_run" "$build/cli/vardelin-convert" 333000 8 3 400 >"$data/live.dat"
  "$build/bench/receiver_pictures" >"$data/constellation.dat"
  "$build/bench/receiver_bench" carrier-sweep 4 | tee "$data/carrier.dat"
fi

for picture in power-density eye error-rates live constellation carrier; do
  before=$data/$picture-before.dat
  [[ -f $before ]] || before=
  GNUPLOT_LIB=$root/bench/plot gnuplot -e "data='$data/$picture.dat'; out='$out/$picture.png'; before='$before'" \
    "$root/bench/plot/$picture.gp"
done
echo "Written: $out/{power-density,eye,error-rates,live,constellation,carrier}.png" >&2
