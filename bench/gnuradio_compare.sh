#!/usr/bin/env bash
# vardelin-convert against GNU Radio's DVB-S transmitter, side by side in one run.
#
# Both take the same generated transport stream and write complex float32 samples at 2
# samples per symbol, code rate 1/2, three ways: to /dev/null (the programs alone), through a
# pipe into cat (as an SDR tool reads them) and to a file on DIR (default /dev/shm; on these
# virtual machines mostly the kernel faulting in fresh memory):
#   GNU Radio (gr-dtv, as its dvbs_tx example): file source -> energy dispersal -> RS(204,188)
#     -> convolutional interleaver (I=12, M=17) -> inner coder (K=7, QPSK, rate 1/2) ->
#     symbol mapping with zero-stuffing to 2 samples per symbol -> root-raised-cosine FFT
#     filter (alpha 0.35, 101 taps) -> file sink; its scheduler runs every block on a thread.
#   vardelin-convert --iq-only --samples cf32 --sps 2
# For each way the two run alternately with hyperfine, one run of each per pair, the order
# swapped every pair; the script prints the medians of wall and CPU time, the samples per
# second of each, and the median of the pairwise ratios gnuradio/vardelin. Installs Debian's
# gnuradio when it is missing (root).
#
#   bench/gnuradio_compare.sh [-p PAIRS] [-s MIB] [DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARDELIN_BENCH_BUILD:-$root/build/bench}
pairs=7
mib=16
dir=/dev/shm/vardelin-gnuradio
while (($#)); do
  case $1 in
    -p) pairs=$2; shift 2 ;;
    -s) mib=$2; shift 2 ;;
    -h|--help) sed -n '2,19s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) dir=$1; shift ;;
  esac
done

# Debian's own Python: the one gnuradio's modules are built for, whatever else is on PATH.
python=/usr/bin/python3
source "$root/scripts/apt_install.sh"
apt_install gnuradio

bash "$root/scripts/setup.sh" bench >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELIN_BUILD_BENCH=ON \
  -DVARDELIN_BUILD_GUI=OFF -DVARDELIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vardelin-convert make_ts >/dev/null
mkdir -p "$dir"
input=$dir/stream.ts
"$build/bench/make_ts" "$input" "$mib"

flowgraph=$root/bench/gr_dvbs_tx.py

vardelin_bin=$build/cli/vardelin-convert
sample_options="-q --iq-only --samples cf32 --sps 2"

source "$root/bench/alternate.sh"

source "$root/bench/cpu_identity.sh"
print_cpu_identity
echo "GNU Radio $("$python" -c 'from gnuradio import gr; print(gr.version())'); $("$vardelin_bin" --version | head -1)"
echo "Input: $mib MiB on $dir ($(df -P "$dir" | awk 'NR == 2 {print $1}')); $pairs pairs of runs each way"
echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
# One unmeasured run of each: the page cache holds the input, the outputs exist.
"$python" "$flowgraph" "$input" "$dir/gnuradio.cf32" 2>/dev/null
$vardelin_bin $sample_options "$input"
samples_g=$(($(stat -c %s "$dir/gnuradio.cf32") / 8))
samples_v=$(($(stat -c %s "$input.sigmf-data") / 8))

# pairs WAY GNURADIO VARDELIN: the two commands alternated through bash (both pay the same
# shell), then the medians of wall time, of CPU time and of the ratios gnuradio/vardelin.
pairs() {
  local way=$1 g=$2 v=$3
  alternate "$pairs" "$dir" "$v" "$g" --shell=bash
  awk -v way="$way" -v g="$(median <"$dir/b.times")" -v v="$(median <"$dir/a.times")" \
    -v gc="$(median <"$dir/b.cpu")" -v vc="$(median <"$dir/a.cpu")" -v r="$(median <"$dir/ratios")" \
    -v sg="$samples_g" -v sv="$samples_v" -v pairs="$pairs" 'BEGIN {
    printf "\n== %s\n", way
    printf "  GNU Radio dvbs_tx chain      median %.3f s (CPU %.3f s)  %7.1f M samples/s  (%d samples)\n", g, gc, sg / g / 1e6, sg
    printf "  vardelin-convert cf32 2 sps  median %.3f s (CPU %.3f s)  %7.1f M samples/s  (%d samples)\n", v, vc, sv / v / 1e6, sv
    printf "  gnuradio/vardelin            median of %s pairwise ratios: %.1fx\n", pairs, r
  }'
}

gr="$python $flowgraph $input"
vd="$vardelin_bin $sample_options"
pairs "to /dev/null" "$gr /dev/null" "$vd - < $input > /dev/null"
pairs "through a pipe (| cat >/dev/null)" "$gr /dev/stdout | cat >/dev/null" "$vd - < $input | cat >/dev/null"
pairs "to a file on $dir" "$gr $dir/gnuradio.cf32" "$vd $input"
echo
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$input" "$input.sigmf-data" "$input.sigmf-meta" "$dir/gnuradio.cf32" "$dir"/*.times \
  "$dir"/*.cpu "$dir/ratios"
