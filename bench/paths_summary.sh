#!/usr/bin/env bash
# Every code path this machine runs, end to end through the programs, in one run: the coder
# (vardelin-convert --iq-only to /dev/null) at every rate, samples (cf32 at 2 samples per
# symbol to /dev/null) and the decoder (vardelin-decode -o /dev/null, on a quarter of the
# input: it is the slowest), each the median CPU
# time (user + system) of REPS runs, interleaved path by path. Prints the CPU's vendor,
# family and model and the path beside every figure, and each path's ratio to portable.
#
#   bench/paths_summary.sh [REPS] [MIB] [JOBS]   (defaults: 5 runs, 64 MiB of TS, every job;
#                                                JOBS a regex over the job names, e.g. convert)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARDELIN_BENCH_BUILD:-$root/build/bench}
reps=${1:-5}
mib=${2:-64}
only=${3:-.}

bash "$root/scripts/setup.sh" bench >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELIN_BUILD_BENCH=ON \
  -DVARDELIN_BUILD_GUI=OFF -DVARDELIN_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target vardelin-convert vardelin-decode make_ts >/dev/null

source "$root/bench/cpu_identity.sh"
print_cpu_identity

dir=$(mktemp -d "${TMPDIR:-/tmp}/vardelin-paths.XXXXXX")
trap 'rm -rf "$dir"' EXIT
"$build/bench/make_ts" "$dir/in.ts" "$mib"
decode_mib=$(((mib + 3) / 4))
"$build/bench/make_ts" "$dir/dec.ts" "$decode_mib"
for rate in 1/2 3/4 7/8; do
  "$build/cli/vardelin-convert" -q --rate "$rate" --iq-only - <"$dir/dec.ts" >"$dir/iq${rate/\//}"
done
paths=(portable)
for p in avx2 avx512-gfni; do
  VARDELIN_CODE_PATH=$p "$build/cli/vardelin-convert" --version | grep -q "$p code path" && paths+=("$p")
done

# CPU seconds of one run of "$@" under path $1.
cpu_time() {
  local path=$1
  shift
  /usr/bin/time -f '%U %S' -o "$dir/time" env VARDELIN_CODE_PATH="$path" "$@"
  awk '{ printf "%.3f\n", $1 + $2 }' "$dir/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A times
jobs=()
for job in convert-1/2 convert-2/3 convert-3/4 convert-5/6 convert-7/8 samples-cf32-sps2 decode-1/2 decode-3/4 decode-7/8; do
  [[ $job =~ $only ]] && jobs+=("$job")
done
for ((r = 0; r < reps; r++)); do
  for job in "${jobs[@]}"; do
    for path in "${paths[@]}"; do
      case $job in
      convert-*) t=$(cpu_time "$path" sh -c "'$build/cli/vardelin-convert' -q --rate ${job#convert-} --iq-only - <'$dir/in.ts' >/dev/null") ;;
      samples-*) t=$(cpu_time "$path" sh -c "'$build/cli/vardelin-convert' -q --iq-only --samples cf32 --sps 2 - <'$dir/in.ts' >/dev/null") ;;
      decode-*) rate=${job#decode-}
        t=$(cpu_time "$path" "$build/cli/vardelin-decode" -q --rate "$rate" -o /dev/null "$dir/iq${rate/\//}") ;;
      esac
      times[$job/$path]+="$t "
    done
  done
done

bytes=$((mib * 1048576))
printf '\n%-20s %-12s %10s %14s %12s\n' "job ($mib MiB, decode $decode_mib)" path "CPU s" figure "/ portable"
for job in "${jobs[@]}"; do
  base=$(tr ' ' '\n' <<<"${times[$job/portable]}" | grep . | median)
  for path in "${paths[@]}"; do
    t=$(tr ' ' '\n' <<<"${times[$job/$path]}" | grep . | median)
    case $job in
    convert-*) figure=$(awk -v b="$bytes" -v t="$t" 'BEGIN { printf "%.0f MB/s TS", b / t / 1e6 }') ;;
    samples-*) # 204/188 coded bytes per TS byte, 4 symbols a byte at rate 1/2, 2 samples a symbol
      figure=$(awk -v b="$bytes" -v t="$t" 'BEGIN { printf "%.0f MS/s", b * 204 / 188 * 2 * 4 * 2 / t / 1e6 }') ;;
    decode-*) figure=$(awk -v b="$((decode_mib * 1048576))" -v t="$t" 'BEGIN { printf "%.1f MB/s TS", b / t / 1e6 }') ;;
    esac
    printf '%-20s %-12s %10s %14s %12s\n' "$job" "$path" "$t" "$figure" \
      "$(awk -v b="$base" -v t="$t" 'BEGIN { printf "%.2fx", b / t }')"
  done
done
echo "(each: median of $reps runs; CPU = user + system time; the ratio is portable's time over the path's)"
