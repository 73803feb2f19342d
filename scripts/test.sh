#!/bin/bash
# Sets up a fresh machine, builds everything and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
export LC_ALL=C.UTF-8
# libgomp (loaded with libtesseract) reads this when a program starts; the
# recognition threads keep OpenMP to themselves anyway.
export OMP_THREAD_LIMIT=1
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" "$@"
