#!/usr/bin/env bash
# vardelin-convert against GNU Radio's DVB-S transmitter, side by side in one run.
#
# Both take the same generated transport stream and write complex float32 samples at 2
# samples per symbol, code rate 1/2, to a file on DIR (default /dev/shm):
#   GNU Radio (gr-dtv, as its dvbs_tx example): file source -> energy dispersal -> RS(204,188)
#     -> convolutional interleaver (I=12, M=17) -> inner coder (K=7, QPSK, rate 1/2) ->
#     symbol mapping with zero-stuffing to 2 samples per symbol -> root-raised-cosine FFT
#     filter (alpha 0.35, 101 taps) -> file sink; its scheduler runs every block on a thread.
#   vardelin-convert --iq-only --samples cf32 --sps 2
# The two run alternately with hyperfine, one run of each per pair, the order swapped every
# pair; the script prints the medians, the samples per second of each, and the median of the
# pairwise ratios gnuradio/vardelin. Installs Debian's gnuradio when it is missing (root).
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
    -h|--help) sed -n '2,16s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) dir=$1; shift ;;
  esac
done

# Debian's own Python: the one gnuradio's modules are built for, whatever else is on PATH.
python=/usr/bin/python3
if ! "$python" -c 'from gnuradio import dtv' 2>/dev/null; then
  echo "Installing Debian's gnuradio for the comparison..."
  apt-get install -y gnuradio >/dev/null
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELIN_BUILD_BENCH=ON \
  -DVARDELIN_BUILD_GUI=OFF -DVARDELIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vardelin-convert make_ts >/dev/null
mkdir -p "$dir"
input=$dir/stream.ts
"$build/bench/make_ts" "$input" "$mib"

flowgraph=$dir/dvbs_tx.py
cat >"$flowgraph" <<'EOF'
# GNU Radio's DVB-S transmitter chain, as gr-dtv's dvbs_tx example, without GUI or radio.
import sys
from gnuradio import blocks, dtv, filter, gr
from gnuradio.filter import firdes

src, dst = sys.argv[1], sys.argv[2]
tb = gr.top_block()
symbol_rate = 1e6
samp_rate = 2 * symbol_rate
chain = [
    blocks.file_source(gr.sizeof_char, src, False),
    dtv.dvbt_energy_dispersal(1),
    dtv.dvbt_reed_solomon_enc(2, 8, 0x11d, 255, 239, 8, 51, 8),
    dtv.dvbt_convolutional_interleaver(136, 12, 17),
    dtv.dvbt_inner_coder(1, 1512, dtv.MOD_QPSK, dtv.NH, dtv.C1_2),
    blocks.vector_to_stream(gr.sizeof_char, 1512),
    dtv.dvbs2_modulator_bc(dtv.FECFRAME_NORMAL, dtv.C1_2, dtv.MOD_QPSK, dtv.INTERPOLATION_ON),
    filter.fft_filter_ccc(1, firdes.root_raised_cosine(1.0, samp_rate, samp_rate / 2, 0.35, 101), 1),
    blocks.file_sink(gr.sizeof_gr_complex, dst, False),
]
for a, b in zip(chain, chain[1:]):
    tb.connect(a, b)
tb.run()
EOF

gnuradio="$python $flowgraph $input $dir/gnuradio.cf32"
vardelin="$build/cli/vardelin-convert -q --iq-only --samples cf32 --sps 2 $input"

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores"
echo "GNU Radio $("$python" -c 'from gnuradio import gr; print(gr.version())'); $("$build/cli/vardelin-convert" --version | head -1)"
echo "Input: $mib MiB on $dir ($(df -P "$dir" | awk 'NR == 2 {print $1}')); $pairs pairs of runs"
echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
# One unmeasured run of each: the page cache holds the input, the outputs exist.
$gnuradio 2>/dev/null && $vardelin
samples_g=$(($(stat -c %s "$dir/gnuradio.cf32") / 8))
samples_v=$(($(stat -c %s "$input.sigmf-data") / 8))

: >"$dir/g.times"; : >"$dir/v.times"; : >"$dir/ratios"
for ((i = 0; i < pairs; i++)); do
  cmds=("$gnuradio" "$vardelin")
  ((i % 2)) && cmds=("${cmds[1]}" "${cmds[0]}")
  hyperfine -N --runs 1 --style none --export-csv "$dir/pair.csv" "${cmds[@]}" >/dev/null
  g=$(awk -F, -v c="$gnuradio" '$1 == c {print $4}' "$dir/pair.csv")
  v=$(awk -F, -v c="$vardelin" '$1 == c {print $4}' "$dir/pair.csv")
  echo "$g" >>"$dir/g.times"
  echo "$v" >>"$dir/v.times"
  awk -v g="$g" -v v="$v" 'BEGIN {print g / v}' >>"$dir/ratios"
done
gmed=$(median <"$dir/g.times")
vmed=$(median <"$dir/v.times")
rmed=$(median <"$dir/ratios")
echo
awk -v g="$gmed" -v v="$vmed" -v r="$rmed" -v sg="$samples_g" -v sv="$samples_v" -v pairs="$pairs" 'BEGIN {
  printf "  GNU Radio dvbs_tx chain      median %.3f s  %7.1f M samples/s  (%d samples)\n", g, sg / g / 1e6, sg
  printf "  vardelin-convert cf32 2 sps  median %.3f s  %7.1f M samples/s  (%d samples)\n", v, sv / v / 1e6, sv
  printf "  gnuradio/vardelin            median of %s pairwise ratios: %.1fx\n", pairs, r
}'
echo "  load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$input" "$input.sigmf-data" "$input.sigmf-meta" "$dir/gnuradio.cf32" "$dir/pair.csv" "$flowgraph"
