#!/usr/bin/env bash
# Cross-builds the Windows programs on Debian 12 with MinGW-w64, runs the Windows tests under
# Wine and packs the programs. Progress goes to standard error; the last line is the path of
# what to ship.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/apt_install.sh

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine googletest
          libcli11-dev nlohmann-json3-dev nsis zip)
apt_install "${packages[@]}"

build=build/windows
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/mingw-w64-x86_64.cmake" >&2
cmake --build "$build" -j 2 >&2

# Wine's prefixes, made once (the first start is the slow one): one for the tests, one for the
# desktop test (see cmake/windows_cross.cmake).
export WINEDEBUG=-all
for prefix in wine wine-desktop; do
  export WINEPREFIX="$(pwd)/$build/$prefix"
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "Making the Wine prefix $WINEPREFIX" >&2
    WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot -i >&2 2>/dev/null || true
    wineserver -w || true
  fi
done
export WINEPREFIX="$(pwd)/$build/wine"
ctest --test-dir "$build" --output-on-failure -j 2 >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# What ships, stripped, in one folder: the zip's content and the installer's.
dist="$(pwd)/$build/dist"
rm -rf "$dist"
mkdir -p "$dist"
for program in ui/vardelin cli/vardelin-convert cli/vardelin-decode; do
  if [[ -f $build/$program.exe ]]; then
    x86_64-w64-mingw32-strip -o "$dist/$(basename "$program").exe" "$build/$program.exe"
  fi
done
zip_path="$(pwd)/$build/Vardelin-$version.zip"
rm -f "$zip_path"
(cd "$dist" && zip -q "$zip_path" ./*.exe)

# The installer, once its script exists: makensis gets the version, the folder of the programs
# to install (DIST_DIR) and the file to write.
nsi=packaging/windows/vardelin.nsi
if [[ -f $nsi ]]; then
  setup="$(pwd)/$build/Vardelin-$version-setup.exe"
  rm -f "$setup"
  makensis -V2 -DVERSION="$version" -DDIST_DIR="$dist" -DOUTFILE="$setup" "$nsi" >&2
  bash packaging/windows/test_installer.sh "$setup" >&2  # installs and uninstalls it silently
  echo "$setup"
else
  echo "$zip_path"
fi
