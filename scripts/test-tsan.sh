#!/bin/bash
# Builds the back end with ThreadSanitizer into build-tsan/ and runs the
# tests that need no engine jar (CTest label "unit"), among them the test of
# many tarvik-cmd calls running together. A data race makes the program
# under test print a ThreadSanitizer report and fail. For CI:
#
#   bash scripts/test-tsan.sh            (all unit tests)
#   bash scripts/test-tsan.sh -R concurrency
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_TSAN_BUILD_DIR:-$ROOT/build-tsan}"
bash "$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_SANITIZE=thread >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target tarvik-cmd tarvik-render-worker qa_oracle
cmake --build "$BUILD" -j"$(nproc)"
export LC_ALL=C.UTF-8
# halt_on_error: the first race fails the program that has it.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd "$BUILD"
if [[ $# -eq 0 ]]; then set -- -L unit; fi
ctest --output-on-failure -j"$(nproc)" "$@"
