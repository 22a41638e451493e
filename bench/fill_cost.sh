#!/usr/bin/env bash
# What retiming a file onto the channel costs: vardelin-convert with and without --fill on the
# same file, alternated, to /dev/null (no disk in the figure), for the packed I/Q output (the
# coder alone, the hardest case for the survey's extra read) and for cs8 samples at 4 per
# symbol (what an SDR takes). The channel is 0.5% above the stream's own rate, as one would
# choose it, so that the null packets added are few. Last, the survey alone (a channel too slow
# is refused right after it) against the packed I/Q conversion: the floor of what retiming a
# file adds, one more read of the whole file before anything is written.
#
#   bash bench/fill_cost.sh [-p PAIRS] [-n COPIES] [BUILD_DIR]
# COPIES of the sample (1.5 MB each, 2.5 Mbit/s) make the input, on /dev/shm.
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=7 copies=130
while getopts p:n: o; do
  case $o in
    p) pairs=$OPTARG ;;
    n) copies=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=${1:-build/release}
convert=$build/cli/vardelin-convert
[[ -x $convert ]] || { echo "build first: $convert" >&2; exit 1; }
source scripts/apt_install.sh
apt_install hyperfine
source bench/alternate.sh

dir=$(mktemp -d /dev/shm/vardelin-fill-XXXXXX)
trap 'rm -rf "$dir"' EXIT
for ((i = 0; i < copies; i++)); do cat data/sample.ts; done >"$dir/in.ts"
# The lowest symbol rate that carries it at 3/4, from the converter's own refusal; then 0.5% more.
lowest=$("$convert" --fill --iq-only --rate 3/4 --symbol-rate 1 - <"$dir/in.ts" 2>&1 >/dev/null |
  sed -n 's/.*carries it at 3\/4 is \([0-9]*\) S\/s.*/\1/p' || true)
[[ -n $lowest ]] || { echo "could not find the stream's lowest symbol rate" >&2; exit 1; }
rs=$((lowest + lowest / 200))
echo "input: $(du -m "$dir/in.ts" | cut -f1) MB; channel: $rs S/s at 3/4 (the stream needs $lowest)"

compare() {
  local what=$1 options=$2
  alternate "$pairs" "$dir" "$convert $options --rate 3/4 - < $dir/in.ts > /dev/null" \
    "$convert --fill --symbol-rate $rs $options --rate 3/4 - < $dir/in.ts > /dev/null"
  printf '%s: plain median %.3f s (CPU %.3f s), fill median %.3f s (CPU %.3f s), median pairwise ratio %.3f\n' \
    "$what" "$(median <"$dir/a.times")" "$(median <"$dir/a.cpu")" "$(median <"$dir/b.times")" \
    "$(median <"$dir/b.cpu")" "$(median <"$dir/ratios")"
}
echo "$pairs alternated pairs each:"
compare "packed I/Q" "--iq-only"
compare "cs8, 4 sps" "--iq-only --samples cs8 --sps 4"
alternate "$pairs" "$dir" "$convert --iq-only --rate 3/4 - < $dir/in.ts > /dev/null" \
  "$convert --fill --symbol-rate 1 --iq-only --rate 3/4 - < $dir/in.ts > /dev/null" -i
printf 'survey alone: median %.3f s (CPU %.3f s), median pairwise ratio to the packed I/Q conversion %.3f\n' \
  "$(median <"$dir/b.times")" "$(median <"$dir/b.cpu")" "$(median <"$dir/ratios")"
