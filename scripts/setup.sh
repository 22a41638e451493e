#!/usr/bin/env bash
# Installs what building and testing need, on Debian 12, only when something is missing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/apt_install.sh"
packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev
          libcli11-dev nlohmann-json3-dev ffmpeg xvfb xdotool xauth hyperfine clang libclang-rt-14-dev util-linux
          desktop-file-utils appstream
          dpkg-dev file man-db groff-base bash-completion lintian)
apt_install "${packages[@]}"
