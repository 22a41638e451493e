#!/usr/bin/env bash
# The DVB-S2 transmitter's symbols against GNU Radio's gr-dtv chain (dvb_bbheader_bb in normal
# TS mode, dvb_bbscrambler_bb, dvb_bch_bb, dvb_ldpc_bb, dvbs2_interleaver_bb,
# dvbs2_modulator_bc, dvbs2_physical_cc), symbol by symbol, on the project's real programme
# (data/sample.ts, made by ffmpeg): every MODCOD of normal frames and every short-frame one,
# pilots off and on, gold code 0. GNU Radio's physical block stuffs a zero after each symbol:
# the zeros are dropped (and checked to be zeros); its data symbols are scaled to the mean
# energy of ours (Debian 12's GNU Radio 3.10 needs a scale of 1), headers and pilots compare
# as they stand.
# The first PLHEADER is searched for in GNU Radio's output. Prints one line per configuration
# and fails if any symbol differs by more than 1e-5. Installs Debian's gnuradio when missing.
# Then the speed of vardelin-convert --standard dvb-s2 (QPSK 1/2, normal frames, to /dev/null
# and through a pipe: samples cf32 at 2 per symbol, and the symbols alone with --sps 1) on each
# code path this CPU runs, beside GNU Radio's chain (to a null sink, its symbols zero-stuffed
# to 2 samples a symbol) on the same input: MB/s of TS in, the median of 3 runs.
#
#   bench/s2_vs_gnuradio.sh [-k KIB] [--speed-only] [-r REPEATS]
#     KIB of the programme to send, default 1100; the speed input is the programme REPEATS
#     times (default 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARDELIN_BENCH_BUILD:-$root/build/bench}
kib=1100 speed_only=0 repeats=20
while (($#)); do
  case $1 in
    -k) kib=$2; shift 2 ;;
    --speed-only) speed_only=1; shift ;;
    -r) repeats=$2; shift 2 ;;
    -h|--help) sed -n '2,15s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
python=/usr/bin/python3
source "$root/scripts/apt_install.sh"
apt_install gnuradio python3-numpy
bash "$root/scripts/setup.sh" bench >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELIN_BUILD_BENCH=ON >&2
cmake --build "$build" --target s2_symbols vardelin-convert >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((kib * 1024 / 188 * 188)) "$root/data/sample.ts" > "$work/in.ts"
((speed_only)) || S2_SYMBOLS="$build/bench/s2_symbols" WORK="$work" "$python" - <<'PY'
import os, subprocess, sys
import numpy as np
from gnuradio import gr, blocks, dtv

work, tool = os.environ["WORK"], os.environ["S2_SYMBOLS"]
rates = ["1/4", "1/3", "2/5", "1/2", "3/5", "2/3", "3/4", "4/5", "5/6", "8/9", "9/10"]
gr_rate = {r: getattr(dtv, "C" + r.replace("/", "_")) for r in rates}
modcods = [("QPSK", r) for r in rates] + [("8PSK", r) for r in ["3/5", "2/3", "3/4", "5/6", "8/9", "9/10"]] \
    + [("16APSK", r) for r in ["2/3", "3/4", "4/5", "5/6", "8/9", "9/10"]] \
    + [("32APSK", r) for r in ["3/4", "4/5", "5/6", "8/9", "9/10"]]
gr_mod = {"QPSK": dtv.MOD_QPSK, "8PSK": dtv.MOD_8PSK, "16APSK": dtv.MOD_16APSK, "32APSK": dtv.MOD_32APSK}
bits = {"QPSK": 2, "8PSK": 3, "16APSK": 4, "32APSK": 5}

def gnuradio(mod, rate, short, pilots, out):
    fs = dtv.FECFRAME_SHORT if short else dtv.FECFRAME_NORMAL
    tb = gr.top_block()
    chain = [blocks.file_source(gr.sizeof_char, os.path.join(work, "in.ts"), False),
             dtv.dvb_bbheader_bb(dtv.STANDARD_DVBS2, fs, gr_rate[rate], dtv.RO_0_35, dtv.INPUTMODE_NORMAL,
                                 dtv.INBAND_OFF, 168, 4000000),
             dtv.dvb_bbscrambler_bb(dtv.STANDARD_DVBS2, fs, gr_rate[rate]),
             dtv.dvb_bch_bb(dtv.STANDARD_DVBS2, fs, gr_rate[rate]),
             dtv.dvb_ldpc_bb(dtv.STANDARD_DVBS2, fs, gr_rate[rate], dtv.MOD_OTHER),
             dtv.dvbs2_interleaver_bb(fs, gr_rate[rate], gr_mod[mod]),
             dtv.dvbs2_modulator_bc(fs, gr_rate[rate], gr_mod[mod], dtv.INTERPOLATION_OFF),
             dtv.dvbs2_physical_cc(fs, gr_rate[rate], gr_mod[mod], dtv.PILOTS_ON if pilots else dtv.PILOTS_OFF, 0),
             blocks.file_sink(gr.sizeof_gr_complex, out)]
    tb.connect(*chain)
    tb.run()

def data_mask(frame, short, mod, pilots):
    slots = (16200 if short else 64800) // bits[mod] // 90
    mask = [False] * 90
    for s in range(slots):
        mask += [True] * 90
        if pilots and (s + 1) % 16 == 0 and s + 1 < slots:
            mask += [False] * 36
    assert len(mask) == frame
    return np.array(mask)

failed = 0
for short in (False, True):
    for number, (mod, rate) in enumerate(modcods, 1):
        if short and rate == "9/10":
            continue
        for pilots in (False, True):
            ours_path, theirs_path = os.path.join(work, "ours.cf32"), os.path.join(work, "theirs.cf32")
            args = [tool, "--modcod", str(number)] + (["--short"] if short else []) + (["--pilots"] if pilots else [])
            subprocess.run(args + [os.path.join(work, "in.ts"), ours_path], check=True, stderr=subprocess.DEVNULL)
            gnuradio(mod, rate, short, pilots, theirs_path)
            ours = np.fromfile(ours_path, dtype=np.complex64).astype(np.complex128)
            theirs = np.fromfile(theirs_path, dtype=np.complex64).astype(np.complex128)
            slots = (16200 if short else 64800) // bits[mod] // 90
            frame = 90 + 90 * slots + (36 * ((slots - 1) // 16) if pilots else 0)
            mask = data_mask(frame, short, mod, pilots)
            stuffed = len(theirs) > 1 and np.all(theirs[1::2] == 0)
            if stuffed:
                theirs = theirs[0::2]
            # Where GNU Radio's first frame starts: our first header, found in its output.
            header = ours[:90]
            start = next((i for i in range(0, max(1, len(theirs) - 90))
                          if np.max(np.abs(theirs[i:i + 90] - header)) < 1e-5), None)
            name = f"{mod:6} {rate:4} {'short ' if short else 'normal'} pilots {'on ' if pilots else 'off'}"
            if start is None:
                print(f"{name}: FIRST HEADER NOT FOUND in {len(theirs)} symbols", flush=True)
                failed += 1
                continue
            theirs = theirs[start:]
            frames = min(len(ours), len(theirs)) // frame
            a = ours[:frames * frame].reshape(frames, frame)
            b = theirs[:frames * frame].reshape(frames, frame)
            scale = np.sqrt(np.mean(np.abs(a[:, mask]) ** 2) / np.mean(np.abs(b[:, mask]) ** 2))
            b[:, mask] *= scale
            err = np.max(np.abs(a - b)) if frames else float("inf")
            ok = frames > 0 and err < 1e-5
            failed += not ok
            print(f"{name}: {frames} frames, first at {start}{' (zero-stuffed)' if stuffed else ''}, "
                  f"data scaled by {scale:.6f}, largest difference {err:.2e} {'ok' if ok else 'DIFFERS'}", flush=True)
sys.exit(1 if failed else 0)
PY

# ---- speed, side by side on one input ------------------------------------------------------
for ((i = 0; i < repeats; ++i)); do cat "$root/data/sample.ts"; done > "$work/speed.ts"
bytes=$(stat -c %s "$work/speed.ts")
# One run of a command reading speed.ts on standard input, written through a pipe (SINK=pipe)
# or straight to /dev/null (SINK=null): "wall-seconds cpu-seconds", the CPU time of all its
# threads (on a shared machine the steadier figure).
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  if [[ $SINK == pipe ]]; then
    /usr/bin/time -f '%U %S' -o "$work/cpu" "$@" < "$work/speed.ts" | cat > /dev/null
  else
    /usr/bin/time -f '%U %S' -o "$work/cpu" "$@" < "$work/speed.ts" > /dev/null
  fi
  t1=$(date +%s.%N)
  awk -v cpu="$(cat "$work/cpu")" "BEGIN { split(cpu, c, \" \"); print $t1 - $t0, c[1] + c[2] }"
}
median3() { sort -g -k1,1 | sed -n 2p; }
rate() { awk "BEGIN { printf \"%.1f\", $bytes / $1 / 1e6 }"; }
convert=$build/cli/vardelin-convert
echo "speed: $((bytes / 1000000)) MB of TS, QPSK 1/2 normal frames, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
for path in portable avx2 avx512-gfni; do
  VARDELIN_CODE_PATH=$path "$convert" --version | grep -q "$path code path" || continue
  for sps in 2 1; do
    for SINK in null pipe; do
      read -r t cpu < <(for _ in 1 2 3; do VARDELIN_CODE_PATH=$path seconds "$convert" -q --standard dvb-s2 --samples cf32 --sps $sps -; done | median3)
      printf '  vardelin-convert %-12s cf32 sps %s to %-4s: %6s MB/s (%.2f s), CPU time %6s MB/s (%.2f s)\n' \
        "$path" "$sps" "$SINK" "$(rate "$t")" "$t" "$(rate "$cpu")" "$cpu"
    done
  done
done
WORK="$work" "$python" - <<'PY'
import os, resource, time
from gnuradio import gr, blocks, dtv
work = os.environ["WORK"]
path = os.path.join(work, "speed.ts")
times = []
for _ in range(3):
    fs, rate = dtv.FECFRAME_NORMAL, dtv.C1_2
    tb = gr.top_block()
    chain = [blocks.file_source(gr.sizeof_char, path, False),
             dtv.dvb_bbheader_bb(dtv.STANDARD_DVBS2, fs, rate, dtv.RO_0_35, dtv.INPUTMODE_NORMAL, dtv.INBAND_OFF, 168, 4000000),
             dtv.dvb_bbscrambler_bb(dtv.STANDARD_DVBS2, fs, rate),
             dtv.dvb_bch_bb(dtv.STANDARD_DVBS2, fs, rate),
             dtv.dvb_ldpc_bb(dtv.STANDARD_DVBS2, fs, rate, dtv.MOD_OTHER),
             dtv.dvbs2_interleaver_bb(fs, rate, dtv.MOD_QPSK),
             dtv.dvbs2_modulator_bc(fs, rate, dtv.MOD_QPSK, dtv.INTERPOLATION_OFF),
             dtv.dvbs2_physical_cc(fs, rate, dtv.MOD_QPSK, dtv.PILOTS_OFF, 0),
             blocks.null_sink(gr.sizeof_gr_complex)]
    tb.connect(*chain)
    r0 = resource.getrusage(resource.RUSAGE_SELF)
    t0 = time.monotonic()
    tb.run()
    r1 = resource.getrusage(resource.RUSAGE_SELF)
    times.append((time.monotonic() - t0, r1.ru_utime + r1.ru_stime - r0.ru_utime - r0.ru_stime))
t, cpu = sorted(times)[1]
size = os.path.getsize(path)
print(f"  GNU Radio gr-dtv chain (symbols, zero-stuffed): {size / t / 1e6:6.1f} MB/s ({t:.2f} s), "
      f"CPU time {size / cpu / 1e6:6.1f} MB/s ({cpu:.2f} s)")
PY
