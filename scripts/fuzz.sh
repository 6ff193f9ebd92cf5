#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for SECONDS (default
# 60): fuzz.sh [SECONDS] [harness...]. New inputs go to build-fuzz/corpus/ (the
# saved seeds in fuzz/corpus/ and fuzz/regressions/ are only read); a crash
# leaves its input in build-fuzz/artifacts/<harness>/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}; shift || true
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache || true)}
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_FUZZ=ON \
  -DTARNEL_PYTHON=OFF -DTARNEL_TESTS=OFF -DTARNEL_BENCH=OFF -DTARNEL_PYTHON_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build-fuzz -j "${JOBS:-2}"

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for f in fuzz/corpus/*/; do harnesses+=("$(basename "$f")"); done
fi
failed=()
for h in "${harnesses[@]}"; do
  mkdir -p "build-fuzz/corpus/$h" "build-fuzz/artifacts/$h"
  echo "== $h (${seconds}s)"
  # -timeout: one input running longer than that is a hang, and a failure.
  if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "build-fuzz/fuzz/fuzz_$h" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$h/" \
      "build-fuzz/corpus/$h" "fuzz/corpus/$h" $( [ -d "fuzz/regressions/$h" ] && echo "fuzz/regressions/$h" ) \
      > "build-fuzz/artifacts/$h/log.txt" 2>&1; then
    failed+=("$h")
    tail -n 40 "build-fuzz/artifacts/$h/log.txt"
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "build-fuzz/artifacts/$h/log.txt" || true
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failures in ${failed[*]} (inputs in build-fuzz/artifacts/)"
  exit 1
fi
echo "fuzz: ${#harnesses[@]} harnesses ran ${seconds}s each without a failure"
