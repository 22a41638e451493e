#!/usr/bin/env bash
# Coder throughput in memory, in one run: every benchmark of coder_bench repeated and
# randomly interleaved, then the medians in MB/s of TS input (on CPU time: one core's
# throughput, whatever else the machine runs) and their ratios.
#
#   bench/coder_summary.sh [REPETITIONS] [extra coder_bench flags...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARDELIN_BENCH_BUILD:-$root/build/bench}
reps=${1:-9}
shift || true

bash "$root/scripts/setup.sh" bench >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELIN_BUILD_BENCH=ON \
  -DVARDELIN_BUILD_GUI=OFF -DVARDELIN_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target coder_bench vardelin-convert >/dev/null
source "$root/bench/cpu_identity.sh"

print_cpu_identity
echo "coder_bench (every path as named in each row) --benchmark_repetitions=$reps --benchmark_enable_random_interleaving=true $*"
"$build/bench/coder_bench" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=csv "$@" 2>/dev/null |
awk -F, '
  $1 ~ /_median"$/ {
    name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
    mbs[name] = $6 / 1e6; order[++n] = name
  }
  END {
    printf "\n%-28s %12s\n", "benchmark (median)", "MB/s"
    for (i = 1; i <= n; i++) printf "%-28s %12.1f\n", order[i], mbs[order[i]] | "sort"
    close("sort")
    print "\nRatios, each from medians of this run:"
    for (i = 1; i <= n; i++) {
      split(order[i], part, "/")
      if (part[1] == "chain" && part[2] != "reference" && order[i] !~ /1\/2$/) {
        half = "chain/" part[2] "/1/2"
        printf "  %-26s / %-22s = %5.2f\n", order[i], half, mbs[order[i]] / mbs[half] | "sort"
      }
    }
    for (i = 1; i <= n; i++) {
      split(order[i], part, "/")
      if (part[2] != "portable" && part[2] != "reference") {
        base = order[i]; sub("/" part[2], "/portable", base)
        if (base in mbs) printf "  %-26s / %-22s = %5.2f\n", order[i], base, mbs[order[i]] / mbs[base] | "sort"
      }
    }
    if ("chain/reference/1/2" in mbs)
      for (i = 1; i <= n; i++)
        if (order[i] ~ /^chain\/.*\/1\/2$/ && order[i] != "chain/reference/1/2")
          printf "  %-26s / %-22s = %5.0f\n", order[i], "chain/reference/1/2", mbs[order[i]] / mbs["chain/reference/1/2"] | "sort"
    close("sort")
  }'
