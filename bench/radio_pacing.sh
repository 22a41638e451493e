#!/usr/bin/env bash
# A live channel on a radio whose clock is not the computer's: ffmpeg's test pattern, live
# (-re), filled (--fill) into a 500 kS/s channel at 4 samples per symbol, 2 MS/s of CS8, sent
# to the tests' virtual transmitter, which takes samples at 2 MS/s on its own clock running PPM
# off the system's from a buffer of BUFFER samples (default 1966080, about 1 s: SoapyHackRF's 15
# transfers of 262144 bytes), reporting an underflow whenever that runs dry. What counts: the underflows the device reports over the
# run (the input ends when ffmpeg is stopped, and the converter states its figures). One run
# per PPM given, side by side.
#
#   bash bench/radio_pacing.sh [-s SECONDS] [-b BUFFER] [BUILD_DIR] [PPM...]   (600 s, +100 and -100 ppm)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=600 buffer=1966080
while getopts s:b: o; do
  case $o in
    s) seconds=$OPTARG ;;
    b) buffer=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=${1:-build/release}
shift || true
ppms=("${@:-100}")
(($# == 0)) && ppms=(100 -100)
convert=$build/cli/vardelin-convert
modules=$build/tests/radio/modules
[[ -x $convert && -d $modules ]] || { echo "build first (with tests): $convert, $modules" >&2; exit 1; }
source scripts/apt_install.sh
apt_install ffmpeg
export SOAPY_SDR_PLUGIN_PATH=$modules SOAPY_SDR_ROOT=/nonexistent

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-); $seconds s a run; device buffer $buffer samples"
for ppm in "${ppms[@]}"; do
  (
    timeout -s INT "$seconds" ffmpeg -hide_banner -loglevel error -re -f lavfi -i testsrc=size=320x240:rate=25 \
      -c:v mpeg2video -b:v 250k -maxrate 250k -bufsize 500k -f mpegts -muxrate 400k - |
      "$convert" -v --device "driver=vardelin_virtual,tx_format=CS8,pace=1,ppm=$ppm,buffer=$buffer" --frequency 437M \
        --fill --symbol-rate 500k --sps 4 - 2>"$dir/$ppm.err" || true
  ) &
done
wait
for ppm in "${ppms[@]}"; do
  echo "device clock $ppm ppm:"
  grep -E "interrupted|the transmitter is off|underflow|held back|stalled" "$dir/$ppm.err" | tail -n 4 | sed 's/^/  /'
  # When the first underflow came, by the per-second lines.
  grep -m1 -E " [1-9][0-9]* underflows?," "$dir/$ppm.err" | sed 's/^/  first underflow: /' || true
done
