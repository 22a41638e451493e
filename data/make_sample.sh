#!/usr/bin/env bash
# How sample.ts was made: five seconds of a test pattern with a 1 kHz tone, MPEG-2 video
# and MPEG-1 Layer II sound in a constant-rate transport stream, as a DVB-S encoder gives.
# Needs ffmpeg; nothing in the build or the tests runs it.
set -euo pipefail
cd "$(dirname "$0")"
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i testsrc2=size=352x288:rate=25 \
  -f lavfi -i sine=frequency=1000:sample_rate=48000 \
  -t 5 -c:v mpeg2video -b:v 1800k -maxrate 1800k -bufsize 900k -g 12 \
  -c:a mp2 -b:a 128k -ac 2 \
  -f mpegts -muxrate 2500k -mpegts_service_id 1 -metadata service_name=Vardelin \
  -metadata service_provider=Vardelin -fflags +bitexact sample.ts
