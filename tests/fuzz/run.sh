#!/usr/bin/env bash
# Builds the coder's fuzz target with clang and runs it a few thousand times.
#   tests/fuzz/run.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-3000}
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARDELIN_BUILD_FUZZ=ON -DVARDELIN_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target coder_fuzz
mkdir -p "$build/corpus"
"$build/tests/fuzz/coder_fuzz" -runs="$runs" -seed=1 -max_len=4096 "$build/corpus"
