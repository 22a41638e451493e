#!/usr/bin/env bash
# Builds the Debian package from this build tree with CPack and inspects it as dpkg, man and
# lintian see it, without installing it.
# Usage: package_test.sh BUILD_DIR OUT_DIR VERSION PROGRAM...  (the programs the build makes)
set -euo pipefail
build=$1 out=$2 version=$3
shift 3
programs=("$@")
status=0
fail() { echo "FAIL: $*"; status=1; }

rm -rf "$out"
mkdir -p "$out"
if ! log=$(cpack --config "$build/CPackConfig.cmake" -B "$out" 2>&1); then
  echo "$log"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$out/vardelin_${version}_${arch}.deb
[[ -f $deb ]] || { echo "FAIL: no $deb; cpack made:" "$out"/*.deb; exit 1; }

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
for pair in Package=vardelin "Version=$version" "Architecture=$arch" Section=hamradio Priority=optional \
            Homepage=https://vardelin.org/; do
  [[ $(field "${pair%%=*}") == "${pair#*=}" ]] || fail "${pair%%=*} is '$(field "${pair%%=*}")', expected '${pair#*=}'"
done
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)'"
description=$(field Description)
(($(wc -l <<<"$description") >= 4)) || fail "the Description has no long text: $description"
for program in "${programs[@]}"; do
  grep -q -- "$program" <<<"$description" || fail "the Description does not name $program"
done
# Dependencies come from the binaries: without them apt would not pull Qt.
depends=$(field Depends)
needed=(libc6 libstdc++6)
[[ " ${programs[*]} " == *" vardelin "* ]] && needed+=(libqt6core6 libqt6gui6 libqt6widgets6)
for package in "${needed[@]}"; do
  [[ ", $depends," == *", $package "* ]] || fail "Depends lacks $package: $depends"
done
# Built with radio support: SoapySDR from the binaries, the common radios' modules recommended.
if dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/vardelin-convert 2>/dev/null | grep -qa 'libSoapySDR\.so'; then
  [[ ", $depends," == *", libsoapysdr"* ]] || fail "Depends lacks libsoapysdr: $depends"
  for module in soapysdr-module-hackrf soapysdr-module-rtlsdr; do
    [[ ", $(field Recommends)," == *", $module,"* ]] || fail "Recommends lacks $module: $(field Recommends)"
  done
fi

# The files: what each program brings, and nothing outside the places a package may use.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|')
expected=(/usr/share/doc/vardelin/copyright /usr/share/doc/vardelin/changelog.gz)
for program in "${programs[@]}"; do
  expected+=("/usr/bin/$program" "/usr/share/man/man1/$program.1.gz")
  [[ $program == vardelin ]] || expected+=("/usr/share/bash-completion/completions/$program")
done
if [[ " ${programs[*]} " == *" vardelin "* ]]; then
  expected+=(/usr/share/applications/org.vardelin.Vardelin.desktop
             /usr/share/metainfo/org.vardelin.Vardelin.metainfo.xml
             /usr/share/icons/hicolor/scalable/apps/org.vardelin.Vardelin.svg)
  for size in 16 22 24 32 36 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x$size/apps/org.vardelin.Vardelin.png")
  done
fi
for file in "${expected[@]}"; do
  grep -qxF "$file" <<<"$files" || fail "the package lacks $file"
done
stray=$(grep -vE '^/usr/(bin/vardelin[^/]*|share/(applications|metainfo|icons/hicolor|man/man1|bash-completion/completions|doc/vardelin)/.+)$' <<<"$files" || true)
[[ -z $stray ]] || fail "files outside the package's places: $stray"
owners=$(dpkg-deb -c "$deb" | awk '$2 != "root/root" { print $2, $6 }')
[[ -z $owners ]] || fail "files not owned by root: $owners"

# The unpacked programs run (stripped, with their libraries) and report the package's version.
root=$out/root
dpkg-deb -x "$deb" "$root"
for program in "${programs[@]}"; do
  reported=$("$root/usr/bin/$program" --version | head -n 1)
  [[ $reported == *" $version" ]] || fail "$program --version says '$reported', the package is $version"
done
# The pages render as installed, compressed.
for program in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$program.1.gz
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$program.1.gz: $warnings"
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
  grep -qE "^ *$program +- " <<<"$rendered" || fail "$program.1.gz does not render a NAME line"
done
# The documents that carry a version name this one.
top=$(zcat "$root/usr/share/doc/vardelin/changelog.gz" | head -n 1)
[[ $top == "vardelin ($version) "* ]] || fail "the changelog's last entry is '$top': add one for $version"
# The desktop entry and the AppStream data, as software centres read them.
metainfo=$root/usr/share/metainfo/org.vardelin.Vardelin.metainfo.xml
if [[ -f $metainfo ]]; then
  release=$(grep -oE '<release version="[^"]+"' "$metainfo" | head -n 1)
  [[ $release == "<release version=\"$version\"" ]] || fail "the AppStream data's last release is $release, not $version"
  appstreamcli validate --no-net "$metainfo" >/dev/null || fail "appstreamcli validate: $(appstreamcli validate --no-net "$metainfo")"
  desktop-file-validate "$root/usr/share/applications/org.vardelin.Vardelin.desktop" || fail "desktop-file-validate"
fi

# lintian: no error and no warning; its notes (I:) are printed for the record.
echo "lintian $deb:"
lintian_status=0
lintian --display-info --fail-on error,warning "$deb" || lintian_status=$?
((lintian_status == 0)) || fail "lintian reports errors or warnings (E: and W: above)"

((status == 0)) && echo "$deb: fields, files, programs, man pages and lintian as expected"
exit $status
