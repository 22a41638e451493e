#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each a few thousand times (the newer targets for
# at most SECONDS each; the coder's always its full count, as it has from the start), starting from the inputs kept in tests/fuzz/corpus/<target>/. New inputs go
# to build/fuzz/corpus/<target>/; an input that fails is written as build/fuzz/<target>-crash-*
# (keep it in tests/fuzz/corpus/<target>/ once fixed: vardelin_fuzz_replay_tests runs those).
#   tests/fuzz/run.sh [RUNS [SECONDS]]
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh fuzz
runs=${1:-3000}
seconds=${2:-25}
build=build/fuzz
targets=(coder rs_decoder packet_decoder viterbi sigmf_meta pcr_rate datagram)
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARDELIN_BUILD_FUZZ=ON -DVARDELIN_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target "${targets[@]/%/_fuzz}"
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  log="$build/$target.log"
  cap=$seconds
  [[ $target == coder ]] && cap=0  # no limit
  if ! "$build/tests/fuzz/${target}_fuzz" -runs="$runs" -max_total_time="$cap" -seed=1 -max_len=4096 \
      -timeout=20 -rss_limit_mb=1024 -artifact_prefix="$build/$target-" \
      "$build/corpus/$target" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz target $target failed; its log is $log" >&2
    exit 1
  fi
  echo "$target: $(grep -E '^Done' "$log")"
done
