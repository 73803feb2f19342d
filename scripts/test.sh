#!/bin/bash
# Sets up a fresh machine, builds everything and runs every test. The tests
# that open the real window (label e2e) get a session bus and a display from
# here: dbus-run-session and xvfb-run.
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
timeout 5400 dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure -j"$(nproc)" "$@"
