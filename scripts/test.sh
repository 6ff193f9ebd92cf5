#!/usr/bin/env bash
# Builds everything and runs every test: C++ unit tests, the same under
# ASan + UBSan, a short run of each fuzzer, and the Python tests against the
# built module and against the module built with the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# Options stated, not inherited: the quickstart configures the same tree without tests.
bash scripts/build.sh build -DTARNEL_TESTS=ON -DTARNEL_BENCH=ON
(cd build && ctest --output-on-failure -j "${JOBS:-2}")

bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON -DTARNEL_PYTHON=ON -DTARNEL_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "${JOBS:-2}")

bash scripts/fuzz.sh "${FUZZ_SECONDS:-10}"

PYTHONPATH="$PWD/build/python" /usr/bin/python3 -m pytest -q tests/python

# The interpreter is not built with ASan: its runtime comes first through
# LD_PRELOAD, with the C++ runtime beside it so that ASan finds the real
# exception machinery when it starts; the interpreter's own leaks are not ours
# to report. Tests marked not_sanitized (package builds, a Dask cluster,
# budget-sized evaluations, address-space limits ASan cannot run under) are
# left to the run above.
PYTHONPATH="$PWD/build-asan/python" LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)" \
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  /usr/bin/python3 -m pytest -q -m "not not_sanitized" tests/python
