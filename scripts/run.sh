#!/usr/bin/env bash
# Builds the programs, then converts the bundled sample into scratch/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELIN_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
mkdir -p scratch
cp data/sample.ts scratch/sample.ts
build/release/cli/vardelin-convert scratch/sample.ts
echo "Outputs: $(pwd)/scratch/sample.ts204, sample.ts_interleave, sample.tsIQ"
