#!/usr/bin/env bash
# What sending to a radio costs against writing to a pipe: the same file (COPIES of the sample)
# coded into 2 MS/s of CS8 (500 kS/s, 4 samples per symbol), to /dev/null, through a pipe to
# cat, and to the tests' virtual transmitter unpaced (it takes samples as fast as they come, so
# the figure is our side's work alone). User and system CPU seconds, the median of RUNS, the
# three alternated.
#
#   bash bench/radio_cpu.sh [-r RUNS] [-n COPIES] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=7 copies=8
while getopts r:n: o; do
  case $o in
    r) runs=$OPTARG ;;
    n) copies=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=${1:-build/release}
convert=$(realpath "$build/cli/vardelin-convert")
modules=$build/tests/radio/modules
[[ -x $convert && -d $modules ]] || { echo "build first (with tests): $convert, $modules" >&2; exit 1; }
export SOAPY_SDR_PLUGIN_PATH=$(realpath "$modules") SOAPY_SDR_ROOT=/nonexistent
options=(--symbol-rate 500k --sps 4)
dir=$(mktemp -d /dev/shm/vardelin-radio-XXXXXX)
trap 'rm -rf "$dir"' EXIT
for ((i = 0; i < copies; i++)); do cat data/sample.ts; done >"$dir/in.ts"

# CPU seconds (user + system) of a command run by bash -c, children included.
cpu() {
  /usr/bin/time -o "$dir/time" -f "%U %S" bash -c "$1" >/dev/null 2>&1
  awk '{ printf "%.3f\n", $1 + $2 }' "$dir/time"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

declare -A ways=(
  [null]="'$convert' ${options[*]} --samples cs8 - < $dir/in.ts > /dev/null"
  [pipe]="'$convert' ${options[*]} --samples cs8 - < $dir/in.ts | cat > /dev/null"
  [device]="'$convert' ${options[*]} -q --device driver=vardelin_virtual,tx_format=CS8 --frequency 437M $dir/in.ts"
)
declare -A figures
for ((i = 0; i < runs; i++)); do
  for way in null pipe device; do figures[$way]+="$(cpu "${ways[$way]}") "; done
done
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-); code path: $("$convert" --version | sed -n 's/.*: \(.*\) code path/\1/p' | head -n 1)"
for way in null pipe device; do
  printf '%-7s %s s CPU (median of %d)\n' "$way" "$(tr ' ' '\n' <<<"${figures[$way]}" | grep . | median)" "$runs"
done
