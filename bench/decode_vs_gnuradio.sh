#!/usr/bin/env bash
# The whole receiver against GNU Radio's DVB-S decoder chain, side by side in one run.
#
# Writes a generated transport stream on /dev/shm, converts it to packed I/Q at the given
# rate, then decodes that I/Q file with vardelin-decode and with GNU Radio's gr-dtv chain
# (hard-decision Viterbi, convolutional deinterleaver, RS(204,188), energy descrambling),
# alternately with hyperfine, and prints each one's median and transport-stream throughput:
# vardelin-decode once on each code path this CPU runs (VARDELIN_CODE_PATH), in the same run.
# Installs Debian's gnuradio package when it is missing; the tests never need it.
#
#   bench/decode_vs_gnuradio.sh [-r RATE] [-s MIB] [-n RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARDELIN_BENCH_BUILD:-$root/build/bench}
rate=1/2
mib=64
runs=7
while (($#)); do
  case $1 in
    -r) rate=$2; shift 2 ;;
    -s) mib=$2; shift 2 ;;
    -n) runs=$2; shift 2 ;;
    -h|--help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

source "$root/scripts/apt_install.sh"
apt_install gnuradio
bash "$root/scripts/setup.sh" bench >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELIN_BUILD_BENCH=ON \
  -DVARDELIN_BUILD_GUI=OFF -DVARDELIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vardelin-convert vardelin-decode make_ts >/dev/null

dir=/dev/shm/vardelin-decode-bench
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT
"$build/bench/make_ts" "$dir/in.ts" "$mib"
"$build/cli/vardelin-convert" -q --iq-only --rate "$rate" "$dir/in.ts"
ts_bytes=$(stat -c %s "$dir/in.ts")

# GNU Radio's chain on the same file: packed I/Q -> 2-bit QPSK symbols -> Viterbi -> the
# deinterleaver (136 x 12 bytes per RS block) -> RS(204,188) in blocks of eight -> descrambler.
cat > "$dir/gr_decode.py" <<'PY'
import sys
from gnuradio import gr, blocks, dtv
rates = {"1/2": dtv.C1_2, "2/3": dtv.C2_3, "3/4": dtv.C3_4, "5/6": dtv.C5_6, "7/8": dtv.C7_8}
tb = gr.top_block()
src = blocks.file_source(gr.sizeof_char, sys.argv[1], False)
unpack = blocks.packed_to_unpacked_bb(2, gr.GR_MSB_FIRST)
viterbi = dtv.dvbt_viterbi_decoder(dtv.MOD_QPSK, dtv.NH, rates[sys.argv[3]], 768)
deinterleave = dtv.dvbt_convolutional_deinterleaver(136, 12, 17)
rs = dtv.dvbt_reed_solomon_dec(2, 8, 0x11d, 255, 239, 8, 51, 8)
descramble = dtv.dvbt_energy_descramble(8)
sink = blocks.file_sink(gr.sizeof_char, sys.argv[2], False)
tb.connect(src, unpack, viterbi, deinterleave, rs, descramble, sink)
tb.run()
PY

source "$root/bench/cpu_identity.sh"
print_cpu_identity
commands=()
for path in portable avx2 avx512-gfni; do
  VARDELIN_CODE_PATH=$path "$build/cli/vardelin-convert" --version | grep -q "$path code path" || continue
  commands+=(-n "vardelin-decode/$path"
    "env VARDELIN_CODE_PATH=$path $build/cli/vardelin-decode --rate $rate -o $dir/out-$path.ts $dir/in.tsIQ")
done
echo "Input: $mib MiB of transport stream at rate $rate, packed I/Q $(stat -c %s "$dir/in.tsIQ") bytes"
hyperfine --runs "$runs" --export-json "$dir/times.json" "${commands[@]}" \
  -n gnuradio "/usr/bin/python3 $dir/gr_decode.py $dir/in.tsIQ $dir/gr.ts $rate" >/dev/null
# Wall time (median) and CPU time (user + system, mean over the runs): on a shared machine
# the CPU time says what a core does, the wall time what a user waits.
python3 - "$dir/times.json" "$ts_bytes" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
size = int(sys.argv[2])
medians = {}
for r in results:
    wall = statistics.median(r["times"])
    cpu = r["user"] + r["system"]
    medians[r["command"]] = wall
    print(f"{r['command']:16s} median {wall:7.3f} s {size / wall / 1e6:7.1f} MB/s of TS;"
          f" CPU {cpu:7.3f} s {size / cpu / 1e6:7.1f} MB/s per core")
for command, wall in medians.items():
    if command != "gnuradio":
        print(f"ratio gnuradio / {command} (wall): {medians['gnuradio'] / wall:.1f}x")
PY
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for out in "$dir"/out-*.ts; do
  cmp -n "$(stat -c %s "$out")" "$out" "$dir/in.ts" &&
    echo "$(basename "$out"): the input's first $(( $(stat -c %s "$out") / 188 )) packets"
done
