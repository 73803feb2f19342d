#!/bin/bash
# Configures and builds everything (back end, engine jar, tests) into build/.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# (nproc answers OMP_THREAD_LIMIT when it is set: the processors are counted without it)
cmake --build "$BUILD" -j"$(env -u OMP_THREAD_LIMIT -u OMP_NUM_THREADS nproc)"
