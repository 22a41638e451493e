#!/usr/bin/env bash
# Viterbi throughput in memory, in one run: every benchmark of viterbi_bench repeated and
# randomly interleaved, then the medians in decoded Mbit/s and MB/s (on CPU time: one core's
# throughput, whatever else the machine runs) and the ratios that the targets speak of.
#
#   bench/viterbi_summary.sh [REPETITIONS] [extra viterbi_bench flags...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARDELIN_BENCH_BUILD:-$root/build/bench}
reps=${1:-9}
shift || true

bash "$root/scripts/setup.sh" bench >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELIN_BUILD_BENCH=ON \
  -DVARDELIN_BUILD_GUI=OFF -DVARDELIN_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target viterbi_bench vardelin-convert >/dev/null
source "$root/bench/cpu_identity.sh"

print_cpu_identity
echo "viterbi_bench (every path as named in each row) --benchmark_repetitions=$reps --benchmark_enable_random_interleaving=true $*"
"$build/bench/viterbi_bench" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=csv "$@" 2>/dev/null |
awk -F, '
  $1 ~ /_median"$/ {
    name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
    mbs[name] = $6 / 1e6; order[++n] = name
  }
  END {
    printf "\n%-32s %14s %10s\n", "benchmark (median)", "decoded Mbit/s", "MB/s"
    for (i = 1; i <= n; i++) printf "%-32s %14.1f %10.1f\n", order[i], 8 * mbs[order[i]], mbs[order[i]] | "sort"
    close("sort")
    print "\nRatios, each from medians of this run:"
    for (i = 1; i <= n; i++) {
      split(order[i], part, "/")
      if (part[2] == "reference") continue
      if (order[i] !~ /1\/2$/) {
        half = "viterbi/" part[2] "/" part[3] "/1/2"
        printf "  %-30s / %-28s = %5.2f\n", order[i], half, mbs[order[i]] / mbs[half] | "sort"
      }
      if (part[2] != "portable") {
        base = order[i]; sub("/" part[2] "/", "/portable/", base)
        printf "  %-30s / %-28s = %5.1f\n", order[i], base, mbs[order[i]] / mbs[base] | "sort"
      }
    }
    close("sort")
  }'
