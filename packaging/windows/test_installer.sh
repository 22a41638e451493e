#!/usr/bin/env bash
# Installs the Windows installer silently under Wine, checks what it put in place, uninstalls
# it silently and checks that nothing of it is left.
# Usage: test_installer.sh SETUP.exe. Uses $WINEPREFIX (or a prefix of its own, made and then
# removed). Exits 77 (skipped) where Wine is missing.
set -euo pipefail
setup=$(realpath "$1")
wine=$(command -v wine64 || command -v wine || true)
[[ -x /usr/lib/wine/wine64 ]] && wine=/usr/lib/wine/wine64
if [[ -z $wine ]]; then echo "SKIPPED: Wine is not installed"; exit 77; fi

own_prefix=""
if [[ -z ${WINEPREFIX:-} ]]; then
  own_prefix=$(mktemp -d)
  export WINEPREFIX=$own_prefix
fi
export WINEDEBUG=-all
cleanup() { [[ -n $own_prefix ]] && { wineserver -k 2>/dev/null || true; rm -rf "$own_prefix"; }; return 0; }
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

folder="$WINEPREFIX/drive_c/Program Files/Vardelin"
link="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vardelin.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vardelin'
registered() { "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"; }

[[ -e $folder ]] && fail "$folder exists before installing"
"$wine" "$setup" /S
wineserver -w

for program in vardelin.exe vardelin-convert.exe vardelin-decode.exe Uninstall.exe; do
  [[ -f $folder/$program ]] || fail "$program was not installed"
done
[[ -f $link ]] || fail "no Start-menu entry"
[[ $(registered DisplayName) == Vardelin ]] || fail "not listed in Add/Remove Programs"
[[ $(registered UninstallString) == '"C:\Program Files\Vardelin\Uninstall.exe"' ]] ||
  fail "uninstall command: $(registered UninstallString)"

touch "$folder/mine.ts"  # a file of the user's own stays, and so does its folder
"$wine" "$folder/Uninstall.exe" /S
wineserver -w
[[ $(ls "$folder") == mine.ts ]] || fail "left after uninstalling: $(ls "$folder" | tr '\n' ' ')"
rm "$folder/mine.ts"
"$wine" "$setup" /S && wineserver -w && "$wine" "$folder/Uninstall.exe" /S && wineserver -w
[[ ! -e $folder ]] || fail "$folder is left after uninstalling"
[[ ! -e $link ]] || fail "the Start-menu entry is left"
"$wine" reg query "$key" >/dev/null 2>&1 && fail "the Add/Remove Programs entry is left"
echo "PASSED: installs the three programs, a Start-menu entry and an uninstaller that leaves nothing"
