#!/usr/bin/env bash
# Starts vardelin on its own Xvfb display, presses "Fichier TS188" with the mouse, types the
# sample's path into the file dialog and checks that the three outputs appear.
# Usage: real_x_test.sh PROGRAM SAMPLE.ts. Exits 77 (skipped) where Xvfb or xdotool is missing.
set -euo pipefail
program=$(realpath "$1") sample=$2

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (bash scripts/setup.sh installs xvfb and xdotool)"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
  [[ -n ${KEEP_LOG:-} ]] && cat "$work/app.log" || true
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local limit=$1; shift
  for ((i = 0; i < limit * 10; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# The bundled sample when there is one, otherwise a stream of our own: five groups and a bit.
input=$work/sample.ts
if [[ -f $sample ]]; then cp "$sample" "$input"; else head -c $((5 * 1504 + 99)) /dev/urandom >"$input"; fi
groups=$(($(stat -c %s "$input") / 1504))

# A free display: the server picks it and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=$(head -n1 "$work/display")
wait_for 10 test -S "/tmp/.X11-unix/X$display" || fail "Xvfb's socket for :$display did not appear"
export DISPLAY=:$display
export QT_QPA_PLATFORM=xcb

(cd "$work" && exec "$program") >"$work/app.log" 2>&1 &
app_pid=$!

caption="Vardelin - Orlent - Brisaume"
wait_for 20 xdotool search --onlyvisible --name "^$caption\$" || fail "the main window did not appear: $(cat "$work/app.log")"
window=$(xdotool search --onlyvisible --name "^$caption\$" | head -n1)

# The button's middle, from its place in the template (dialog units 7,7 108x14 of 479x45).
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH * 61 / 479)) $((HEIGHT * 14 / 45)) click 1

files_dialog() { xdotool search --onlyvisible --name '^(Open|Ouvrir)$'; }
wait_for 20 files_dialog || fail "the file dialog did not appear"
dialog=$(files_dialog | head -n1)
xdotool windowfocus --sync "$dialog" || true
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 15 "$input"
sleep 0.3
xdotool key Return
# A completion list may take the first Return.
if ! wait_for 2 bash -c '! xdotool search --onlyvisible --name "^(Open|Ouvrir)\$"'; then xdotool key Return; fi

# The caption becomes the path when the conversion starts; the outputs are whole when it ends.
sizes_ok() {
  [[ $(stat -c %s "$input"204 2>/dev/null) == $((groups * 1632)) &&
     $(stat -c %s "$input"_interleave 2>/dev/null) == $((groups * 1632)) &&
     $(stat -c %s "$input"IQ 2>/dev/null) == $((groups * 3264)) ]]
}
wait_for 30 xdotool search --onlyvisible --name "^$input\$" || fail "the caption did not become the path"
wait_for 60 sizes_ok || fail "the outputs did not appear with the expected sizes: $(ls -l "$work")"

# Escape closes the dialog, and with it the program.
xdotool windowfocus --sync "$window" || true
xdotool key Escape
wait_for 10 bash -c "! kill -0 $app_pid" || fail "the program did not end on Escape"
status=0
wait "$app_pid" || status=$?
app_pid=""
[[ $status == 0 ]] || fail "the program ended with status $status: $(cat "$work/app.log")"
echo "PASSED: $groups groups converted through the real window"
