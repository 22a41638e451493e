#!/usr/bin/env bash
# The receiver on signals from a second, independent source: GNU Radio's DVB-S transmitter
# (gr-dtv: energy dispersal, RS(204,188), the convolutional interleaver, the inner coder, QPSK,
# a root-raised-cosine filter at 2 samples a symbol) through GNU Radio's channel blocks
# (channels.channel_model: AWGN, a frequency offset, a clock offset; dynamic_channel_model: a
# random-walk carrier; a VCO driven by noise or a ramp: Wiener phase noise and drift; a
# rational resampler and an offset for an RTL-SDR-like cu8 recording at 2.4 MS/s). Each case
# is decoded by vardelin-decode as a radio's raw samples, and a table says, per case, the
# packets sent, those received intact, those lost (in all, and between the first and the last
# received: once found), and how often the receiver lost the signal.
# Installs Debian's gnuradio package when it is missing; the tests never need it.
#
#   bench/gnuradio_impairments.sh [-s SECONDS] [-k]     (-k keeps the signals in the work folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARDELIN_BENCH_BUILD:-$root/build/bench}
seconds=10
keep=0
while (($#)); do
  case $1 in
    -s) seconds=$2; shift 2 ;;
    -k) keep=1; shift ;;
    -h|--help) sed -n '2,13s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

source "$root/scripts/apt_install.sh"
apt_install gnuradio
python=/usr/bin/python3
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELIN_BUILD_BENCH=ON \
  -DVARDELIN_BUILD_GUI=OFF -DVARDELIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vardelin-decode >/dev/null

# Gigabytes of tmpfs measure page faults, but these are a few hundred MB read once: any
# folder does; /tmp keeps them off the shared memory.
dir=$(mktemp -d /tmp/vardelin-impairments.XXXXXX)
((keep)) || trap 'rm -rf "$dir"' EXIT

source "$root/bench/cpu_identity.sh"
print_cpu_identity
echo "GNU Radio $("$python" -c 'from gnuradio import gr; print(gr.version())'); $("$build/cli/vardelin-decode" --version | head -1)"
echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

cat >"$dir/impairments.py" <<'PY'
import re, subprocess, sys
import numpy as np
from gnuradio import analog, blocks, channels, dtv, filter, gr
from gnuradio.filter import firdes

decode, work, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
sys.path.insert(0, sys.argv[4])
from gr_dvbs_tx import transmit  # noqa: E402
RS = 333_000          # symbols a second
SPS = 2
FS = RS * SPS
CODE_RATE = 0.5
PID = 0x100

# The programme: numbered packets (index in bytes 4..7, the rest from it), whole groups of
# eight, then null packets that carry the last ones out through the interleaver.
ru = RS * 2 * CODE_RATE * 188 / 204
count = int(seconds * ru / 1504 / 8) * 8
def packet(i):
    rng = np.random.default_rng(i)
    p = bytearray(rng.integers(0, 256, 188, dtype=np.uint8).tobytes())
    p[0:4] = bytes([0x47, PID >> 8, PID & 0xFF, 0x10 | (i & 0x0F)])
    p[4:8] = i.to_bytes(4, "big")
    return bytes(p)
sent = [packet(i) for i in range(count)]
null = bytes([0x47, 0x1F, 0xFF, 0x10]) + bytes(184)
with open(f"{work}/in.ts", "wb") as f:
    f.write(b"".join(sent) + null * 64)


clean = f"{work}/clean.cf32"
transmit(f"{work}/in.ts", clean, FS)
power = float(np.mean(np.abs(np.fromfile(clean, dtype=np.complex64)) ** 2))

def noise_amplitude(ebn0_db, fs=FS, signal_power=None):
    """AWGN's amplitude (its total power is the square) for Eb/N0 per useful bit."""
    esn0 = 10 ** (ebn0_db / 10) * 2 * CODE_RATE * 188 / 204
    return float(np.sqrt((power if signal_power is None else signal_power) * (fs / RS) / esn0))

def run(blocks_between, dst, src=clean):
    tb = gr.top_block()
    chain = [blocks.file_source(gr.sizeof_gr_complex, src, False)] + blocks_between + \
            [blocks.file_sink(gr.sizeof_gr_complex, dst, False)]
    for a, b in zip(chain, chain[1:]):
        tb.connect(a, b)
    tb.run()

def rotated_by(freq_source, fs=FS):
    """A multiplier whose second input is a VCO driven (in Hz) by freq_source: a carrier that
    wanders as freq_source says."""
    class Rotated(gr.hier_block2):
        def __init__(self):
            gr.hier_block2.__init__(self, "rotated", gr.io_signature(1, 1, gr.sizeof_gr_complex),
                                    gr.io_signature(1, 1, gr.sizeof_gr_complex))
            vco = blocks.vco_c(fs, 2 * np.pi, 1.0)
            mul = blocks.multiply_cc()
            self.connect(freq_source, vco, (mul, 1))
            self.connect(self, (mul, 0))
            self.connect(mul, self)
    return Rotated()

def wiener(linewidth_hz, fs=FS):
    # Phase steps of variance 2 pi linewidth / fs: a VCO's input in Hz is step * fs / 2 pi.
    step = np.sqrt(2 * np.pi * linewidth_hz / fs)
    return rotated_by(analog.noise_source_f(analog.GR_GAUSSIAN, step * fs / (2 * np.pi), 11), fs)

def drift(hz_per_second, fs=FS):
    # A triangle between +-0.15 Rs (GNU Radio's starts at its top, goes from its amplitude to 0
    # and back): the carrier sweeps at the given rate and turns round inside the band.
    swing = 0.3 * RS
    return rotated_by(analog.sig_source_f(fs, analog.GR_TRI_WAVE, hz_per_second / (2 * swing), swing, -swing / 2), fs)

def awgn(ebn0_db, fs=FS, offset=0.0, epsilon=1.0):
    return channels.channel_model(noise_amplitude(ebn0_db, fs), offset, epsilon, [1 + 0j], 5)

def dynamic(cfo_step_hz, ebn0_db):
    # No fading (a line of sight only, K huge), no clock walk: the carrier's random walk alone.
    return channels.dynamic_channel_model(FS, 0, 0, cfo_step_hz, 20_000, 8, 0, True, 1e6, [0.0], [1.0], 8,
                                          noise_amplitude(ebn0_db), 3)

cases = [
    ("clean", lambda: []),
    ("AWGN, Eb/N0 3.5 dB", lambda: [awgn(3.5)]),
    ("AWGN, Eb/N0 6 dB", lambda: [awgn(6)]),
    ("AWGN, Eb/N0 4.5 dB", lambda: [awgn(4.5)]),
    ("carrier +0.2 Rs, Eb/N0 6 dB", lambda: [awgn(6, offset=0.2 * RS / FS)]),
    ("carrier -0.3 Rs, Eb/N0 6 dB", lambda: [awgn(6, offset=-0.3 * RS / FS)]),
    ("clock +2000 ppm, Eb/N0 6 dB", lambda: [awgn(6, epsilon=1.002)]),
    ("clock -2000 ppm, Eb/N0 6 dB", lambda: [awgn(6, epsilon=0.998)]),
    ("Wiener phase noise 10 Hz, Eb/N0 6 dB", lambda: [wiener(10), awgn(6)]),
    ("Wiener phase noise 30 Hz, Eb/N0 6 dB", lambda: [wiener(30), awgn(6)]),
    ("Wiener phase noise 100 Hz, Eb/N0 12 dB", lambda: [wiener(100), awgn(12)]),
    ("dynamic_channel_model, no walk, Eb/N0 6 dB", lambda: [dynamic(0, 6)]),
    ("dynamic_channel_model, walk 0.5 Hz/sample, Eb/N0 12 dB", lambda: [dynamic(0.5, 12)]),
    ("dynamic_channel_model, walk 2 Hz/sample, Eb/N0 12 dB", lambda: [dynamic(2, 12)]),
    ("drift 1 kHz/s from +0.15 Rs, Eb/N0 6 dB", lambda: [drift(1_000), awgn(6)]),
    ("drift 10 kHz/s between +-0.15 Rs, Eb/N0 6 dB", lambda: [drift(10_000), awgn(6)]),
]

def tally(ts, stderr):
    got = set()
    for k in range(0, len(ts) - 187, 188):
        p = ts[k:k + 188]
        if (p[1] & 0x80) or ((p[1] & 0x1F) << 8 | p[2]) != PID:
            continue
        i = int.from_bytes(p[4:8], "big")
        if i < count and p == sent[i]:
            got.add(i)
    losses = re.search(r"(?:signal lost|signal was lost) (\d+) time", stderr)
    if not got:
        return len(got), count, "-", int(losses.group(1)) if losses else 0
    first, last = min(got), max(got)
    return len(got), count - len(got), (last - first + 1) - len(got), int(losses.group(1)) if losses else 0

def decode_file(path, fmt, fs):
    r = subprocess.run([decode, "--format", fmt, "--sample-rate", str(fs), "--symbol-rate", str(RS), "-v",
                        "-o", f"{work}/out.ts", path], capture_output=True, text=True)
    ts = open(f"{work}/out.ts", "rb").read() if r.returncode in (0, 1) else b""
    return tally(ts, r.stderr)

print(f"{count} packets of {seconds:g} s, rate 1/2, {RS / 1000:g} kBd, cf32 at {SPS} samples a symbol unless said")
print()
print("| case | packets sent | received | lost | lost once found | signal lost |")
print("|---|---:|---:|---:|---:|---:|")
for name, make in cases:
    out = f"{work}/case.cf32"
    run(make(), out)
    got, lost, lost_found, losses = decode_file(out, "cf32", FS)
    print(f"| {name} | {count} | {got} | {lost} | {lost_found} | {losses} |", flush=True)

# An RTL-SDR tuned 300 kHz away from the signal (off its DC spike), 2.4 MS/s: GNU Radio
# resamples and moves the signal and adds the noise; its 8-bit offset samples, with a DC
# offset and an I/Q gain imbalance as the dongle has, are made here.
RTL = 2_400_000
moved, up = f"{work}/moved.cf32", f"{work}/rtl.cf32"
run([filter.rational_resampler_ccc(RTL // 6000, FS // 6000), blocks.rotator_cc(2 * np.pi * 300_000 / RTL)], moved)
moved_power = float(np.mean(np.abs(np.fromfile(moved, dtype=np.complex64)) ** 2))
run([channels.channel_model(noise_amplitude(8, RTL, moved_power), 0.0, 1.0, [1 + 0j], 9)], up, src=moved)
x = np.fromfile(up, dtype=np.complex64)
x *= 0.35 / np.sqrt(np.mean(np.abs(x) ** 2))
i = np.clip(np.round(127.5 + 127.5 * (x.real * 1.05 + 0.02)), 0, 255).astype(np.uint8)
q = np.clip(np.round(127.5 + 127.5 * (x.imag * 0.95 - 0.01)), 0, 255).astype(np.uint8)
np.stack([i, q], axis=1).tofile(f"{work}/rtl.cu8")
got, lost, lost_found, losses = decode_file(f"{work}/rtl.cu8", "cu8", RTL)
print(f"| RTL-SDR-like cu8, 2.4 MS/s, carrier +300 kHz, Eb/N0 8 dB, DC and I/Q imbalance | {count} | {got} | {lost} | {lost_found} | {losses} |")
PY

"$python" "$dir/impairments.py" "$build/cli/vardelin-decode" "$dir" "$seconds" "$root/bench"
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
