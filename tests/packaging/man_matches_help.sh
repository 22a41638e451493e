#!/usr/bin/env bash
# A program's man page renders without a warning, and lists in OPTIONS exactly the options
# its --help lists (the usage line and the option table).
# Usage: man_matches_help.sh PROGRAM PAGE BINARY; BINARY is - when the program is not built,
# and the options check is then skipped (exit 77).
set -euo pipefail
program=$1 page=$2 binary=$3

# As lintian renders manuals: any groff warning is a fault in the page.
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
if [[ -n $warnings ]]; then
  printf '%s: man reports:\n%s\n' "$page" "$warnings"
  exit 1
fi
text=$(LC_ALL=C MANWIDTH=200 man -l "$page" | col -bx)
grep -qE "^NAME" <<<"$text" && grep -qE "^ +$program +- " <<<"$text" || {
  echo "$page: no NAME line for $program"
  exit 1
}

if [[ $binary == - ]]; then
  echo "$program is not built: its man page renders; the check against --help is skipped"
  exit 77
fi

# The option names that start each line ("-o,--output-dir DIR", "-o, --output-dir dir",
# "--help Show..."): the leading words that start with a dash.
leading_names() {
  local line word
  while read -r line; do
    for word in ${line//,/ }; do
      [[ $word =~ ^--?[[:alnum:]] ]] || break
      echo "$word"
    done
  done
}

help=$("$binary" --help)
help_options=$({
  grep -E '^Usage:' <<<"$help" | grep -oE '(^|[][ |])--?[[:alnum:]][[:alnum:]-]*' | sed -E 's/^[][ |]//'
  { grep -E '^ {1,7}-' <<<"$help" || true; } | leading_names
} | sort -u)
man_options=$(awk '/^[A-Z]/ { section = $0 } section == "OPTIONS" && /^       -/' <<<"$text" |
  leading_names | sort -u)

if [[ -z $help_options ]]; then
  echo "$program --help lists no option: the check cannot work"
  exit 1
fi
status=0
if missing=$(comm -23 <(echo "$help_options") <(echo "$man_options")) && [[ -n $missing ]]; then
  echo "$program --help lists options that ${page##*/} does not document:" $missing
  status=1
fi
if extra=$(comm -13 <(echo "$help_options") <(echo "$man_options")) && [[ -n $extra ]]; then
  echo "${page##*/} documents options that $program --help does not list:" $extra
  status=1
fi
((status == 0)) && echo "$program: the man page and --help list the same options:" $help_options
exit $status
