#!/bin/bash
# Sets up a fresh machine, builds everything and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
export LC_ALL=C.UTF-8
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" "$@"
