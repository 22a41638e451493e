#!/usr/bin/env bash
# Runs a command on an Xvfb display of its own (DISPLAY set for it), stopped afterwards; the
# command's exit status is the script's. Exits 77 (skipped) where Xvfb is missing.
# Usage: on_xvfb.sh COMMAND [ARGS...]
set -euo pipefail
if ! command -v Xvfb >/dev/null; then
  echo "SKIPPED: Xvfb is not installed (apt-get install xvfb)"
  exit 77
fi
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$number" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$number"' EXIT
for ((i = 0; i < 100; i++)); do
  [[ -s $number ]] && break
  sleep 0.1
done
display=$(head -n 1 "$number")
[[ -n $display ]] || { echo "FAILED: Xvfb did not start"; exit 1; }
DISPLAY=:$display "$@"
