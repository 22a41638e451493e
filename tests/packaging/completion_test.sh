#!/usr/bin/env bash
# The bash completion offers each program's options, the values an option takes, and the
# file names it reads, as bash-completion would call it on a Tab.
# Usage: completion_test.sh SCRIPT PROGRAM BINARY; BINARY is - when the program is not
# built, and the test is then skipped (exit 77).
set -uo pipefail
script=$1 program=$2 binary=$3
if [[ $binary == - ]]; then
  echo "$program is not built: its completion is not checked"
  exit 77
fi
source /usr/share/bash-completion/bash_completion
source "$script"

# The program is reached under its own name, as on the PATH.
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
mkdir "$bin/path" "$bin/files" "$bin/files/dir"
ln -s "$(realpath "$binary")" "$bin/path/$program"
PATH=$bin/path:$PATH
cd "$bin/files"
touch a.ts B.TS notes.txt stream.tsIQ rec.sigmf-meta rec.sigmf-data stream.ts204 air.cu8 air.cf32 air.raw
cat >"$bin/path/fake-tool" <<'HELP'
#!/bin/sh
cat <<'TEXT'
Usage: fake-tool [OPTIONS] FILE...

Options:
  -h,--help                   Print this help message and exit
  --samples TEXT:{cf32,cs16,cs8}
                              A CLI11 set of values
  --rate 1/2|2/3              Values as option text
  --sps UINT [4]              A number: nothing to offer
TEXT
HELP
chmod +x "$bin/path/fake-tool"

status=0
# complete COMMAND WORD... : the sorted completions for the last word.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _vardelin "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect() {
  local want=$1; shift
  local got
  got=$(complete_line "$@")
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$*' completes to '$got', expected '$want'"
    status=1
  fi
}
expect_contains() {
  local want=$1; shift
  local got
  got=" $(complete_line "$@")"
  if [[ $got != *" $want "* ]]; then
    echo "FAIL: '$*' completes to '$got', which lacks '$want'"
    status=1
  fi
}

# Values from the option text, whatever its form.
expect 'cf32 cs16 cs8 ' fake-tool --samples ''
expect 'cs16 cs8 ' fake-tool --samples cs
expect '1/2 2/3 ' fake-tool --rate ''
expect '' fake-tool --sps ''
expect '--samples --sps ' fake-tool --s

expect_contains --rate "$program" --ra
expect_contains --no-scramble "$program" -
expect_contains --no-interleave "$program" --no-
expect_contains -o "$program" -
case $program in
  vardelin-convert)
    expect 'B.TS a.ts dir ' "$program" ''
    expect 'dir ' "$program" -o ''
    expect 'dir ' "$program" --output-dir ''
    # Both standards' rates, and DVB-S2's own options.
    expect '1/2 1/3 1/4 2/3 2/5 3/4 3/5 4/5 5/6 7/8 8/9 9/10 ' "$program" --rate ''
    expect 'dvb-s dvb-s2 ' "$program" --standard ''
    expect '16apsk 32apsk 8psk qpsk ' "$program" --modulation ''
    expect 'normal short ' "$program" --frames ''
    expect_contains --pilots "$program" --pi
    expect_contains --pl-scrambling "$program" --pl
    ;;
  vardelin-decode)
    expect '1/2 2/3 3/4 5/6 7/8 ' "$program" --rate ''
    expect 'air.cf32 air.cu8 air.raw dir rec.sigmf-data rec.sigmf-meta stream.tsIQ ' "$program" ''
    expect_contains notes.txt "$program" --format cu8 ''
    expect_contains notes.txt "$program" --format=cs8 ''
    expect 'rec.sigmf-data rec.sigmf-meta ' "$program" rec
    expect_contains notes.txt "$program" -o ''
    ;;
esac
((status == 0)) && echo "$program: options, values and file names complete as expected"
exit $status
