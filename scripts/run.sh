#!/usr/bin/env bash
# Builds both programs, then converts the bundled sample into scratch/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELIN_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
mkdir -p scratch
build/release/cli/vardelin-convert --output-dir scratch data/sample.ts
echo "Converted data/sample.ts; the outputs are in $(pwd)/scratch:"
ls -l scratch/sample.ts204 scratch/sample.ts_interleave scratch/sample.tsIQ
echo "The desktop program: build/release/ui/vardelin (needs a graphical session)."
