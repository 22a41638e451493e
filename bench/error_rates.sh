#!/usr/bin/env bash
# README's error-rate picture: the decoder's bit error rate after Viterbi and packet error
# rate after RS against Eb/N0, at each code rate, the standard's figures marked. Prints the
# table and writes packaging/screenshots/error-rates.png.
#
#   bench/error_rates.sh [PACKETS]   (per point, default 4000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARDELIN_BENCH_BUILD:-$root/build/bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELIN_BUILD_BENCH=ON \
  -DVARDELIN_BUILD_GUI=OFF -DVARDELIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target error_rates >/dev/null
"$build/bench/error_rates" "$root/packaging/screenshots/error-rates.png" "${1:-4000}"
