#!/usr/bin/env bash
# Installs, on Debian 12, what a kind of work needs, only what is missing:
#   scripts/setup.sh [build|test|package|fuzz|bench|all]...   (default: build)
# run.sh asks for build, test.sh for test, package.sh for package; the fuzz and bench scripts
# for their own, so that a test run installs nothing only a benchmark uses.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/apt_install.sh"

# libsoapysdr-dev: transmitting and receiving through radios (--device); soapysdr-tools: SoapySDRUtil.
build=(cmake ninja-build g++ pkg-config qt6-base-dev libcli11-dev nlohmann-json3-dev libsoapysdr-dev soapysdr-tools)
# The tests drive the real programs: ffmpeg makes and checks real streams, Xvfb and xdotool a
# real window, lintian and the desktop tools judge the package and its files.
test=(libgtest-dev libgmock-dev ffmpeg xvfb xdotool xauth util-linux desktop-file-utils appstream
      dpkg-dev file man-db groff-base bash-completion lintian)
package=(dpkg-dev file)
fuzz=(clang libclang-rt-14-dev)
bench=(libbenchmark-dev hyperfine)

wanted=("${build[@]}")
for kind in "${@:-build}"; do
  case $kind in
    build) ;;
    test) wanted+=("${test[@]}") ;;
    package) wanted+=("${package[@]}") ;;
    fuzz) wanted+=("${fuzz[@]}") ;;
    bench) wanted+=("${bench[@]}") ;;
    all) wanted+=("${test[@]}" "${package[@]}" "${fuzz[@]}" "${bench[@]}") ;;
    *) echo "setup.sh: unknown kind '$kind' (build, test, package, fuzz, bench or all)" >&2; exit 2 ;;
  esac
done
apt_install "${wanted[@]}"
