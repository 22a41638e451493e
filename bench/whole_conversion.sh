#!/usr/bin/env bash
# Whole conversion against the I/O floor, side by side in one run.
#
# On each directory (default: /dev/shm and a directory on the disk under build/), writes a
# generated transport stream, then runs bench/io_floor and vardelin-convert alternately
# on it with hyperfine, one run of each per pair, the order swapped every pair (each after a
# sync, so that neither pays for the other's writeback), and prints the medians of wall and
# CPU time, the medians of the pairwise ratios convert/floor, and the peak resident memory
# of each. On a shared machine the wall-time ratio is the figure; the CPU times show how
# much of it was the programs' own work. Last, the converter's peak memory on a 10 MiB and a 2 GiB input.
# With --samples F --sps N, the conversion is vardelin-convert --iq-only --samples F --sps N
# and the floor writes the same number of sample bytes (io_floor --samples); the input is
# then 16 MiB by default (2.2 GB of cs16 at 4 sps), and the 2 GiB input is left out.
#
#   bench/whole_conversion.sh [-p PAIRS] [-s MIB] [--no-large] [--samples F --sps N] [DIR...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARDELIN_BENCH_BUILD:-$root/build/bench}
pairs=11
mib=
large=1
format= sps=4
dirs=()
while (($#)); do
  case $1 in
    -p) pairs=$2; shift 2 ;;
    -s) mib=$2; shift 2 ;;
    --no-large) large=0; shift ;;
    --samples) format=$2; shift 2 ;;
    --sps) sps=$2; shift 2 ;;
    -h|--help) sed -n '2,16s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) dirs+=("$1"); shift ;;
  esac
done
((${#dirs[@]})) || dirs=(/dev/shm/vardelin-bench "$root/build/bench-disk")

bash "$root/scripts/setup.sh" bench >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELIN_BUILD_BENCH=ON \
  -DVARDELIN_BUILD_GUI=OFF -DVARDELIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vardelin-convert io_floor make_ts peak_rss >/dev/null
if [[ -n $format ]]; then
  case $format in cf32) bytes=8 ;; cs16) bytes=4 ;; cs8) bytes=2 ;; *) echo "--samples: cf32, cs16 or cs8" >&2; exit 2 ;; esac
  convert="$build/cli/vardelin-convert --iq-only --samples $format --sps $sps"
  floor="$build/bench/io_floor --samples $((bytes * sps))"
  mib=${mib:-16}
  large=0
else
  convert=$build/cli/vardelin-convert
  floor=$build/bench/io_floor
  mib=${mib:-256}
fi
outputs() { rm -f "$1" "$1"204 "$1"_interleave "$1"IQ "$1".sigmf-data "$1".sigmf-meta; }

source "$root/bench/alternate.sh"
peak_kib() { "$build/bench/peak_rss" "$@" 2>&1 >/dev/null | awk '/^peak_rss_kib/ {print $2}'; }

source "$root/bench/cpu_identity.sh"
print_cpu_identity
echo "Converter: $($build/cli/vardelin-convert --version | tr '\n' ' ')"
echo "Commands: $floor FILE  /  $convert -q FILE"
echo "Input: ${mib} MiB; $pairs pairs of runs per directory"
# Other work on the machine shows in the figures: say how busy it was.
echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for dir in "${dirs[@]}"; do
  mkdir -p "$dir"
  file=$dir/stream.ts
  "$build/bench/make_ts" "$file" "$mib"
  # One unmeasured run of each: the outputs exist and the page cache holds the input.
  $floor "$file" && $convert -q "$file"
  # sync first: one program's dirty pages must not be written back in the other's time.
  alternate "$pairs" "$dir" "$floor $file" "$convert -q $file" -N --prepare sync
  fmed=$(median <"$dir/a.times")
  cmed=$(median <"$dir/b.times")
  rmed=$(median <"$dir/ratios")
  fcpu=$(median <"$dir/a.cpu")
  ccpu=$(median <"$dir/b.cpu")
  echo
  echo "== $dir ($(df -P "$dir" | awk 'NR == 2 {print $1}'))"
  awk -v f="$fmed" -v c="$cmed" -v r="$rmed" -v fc="$fcpu" -v cc="$ccpu" -v mib="$mib" -v pairs="$pairs" 'BEGIN {
    printf "  io_floor          median %.3f s  (%.0f MB/s of input), CPU %.3f s\n", f, mib * 1.048576 / f, fc
    printf "  vardelin-convert  median %.3f s  (%.0f MB/s of input), CPU %.3f s\n", c, mib * 1.048576 / c, cc
    printf "  convert/floor     median of %s pairwise ratios: %.2f\n", pairs, r
  }'
  echo "  peak RSS: io_floor $(peak_kib $floor "$file") KiB, vardelin-convert $(peak_kib $convert -q "$file") KiB"
  echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  outputs "$file"
  rm -f "$dir"/*.times "$dir"/*.cpu "$dir/ratios"
done

if ((large)); then
  dir=${dirs[-1]}
  echo
  echo "== vardelin-convert peak RSS by input size ($dir)"
  for size in 10 2048; do
    file=$dir/size-$size.ts
    "$build/bench/make_ts" "$file" "$size"
    echo "  $size MiB: $(peak_kib $convert -q "$file") KiB"
    outputs "$file"
  done
fi
