#!/bin/bash
# Sets up a fresh machine, builds everything and runs every test, as many at
# once as the machine has processors. The window tests (label e2e) start
# their own Xvfb and session bus for each program they run; one of them runs
# per four processors (the resource "windows").
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
export LC_ALL=C.UTF-8
# GNU nproc answers OMP_THREAD_LIMIT and OMP_NUM_THREADS when they are set:
# the processors are counted without them.
JOBS="$(env -u OMP_THREAD_LIMIT -u OMP_NUM_THREADS nproc)"
WINDOWS=$(( JOBS / 4 ))
(( WINDOWS >= 1 )) || WINDOWS=1
cat >"$BUILD/test-resources.json" <<JSON
{"version": {"major": 1, "minor": 0}, "local": [{"windows": [{"id": "xvfb", "slots": $WINDOWS}]}]}
JSON
# libgomp (loaded with libtesseract) reads this when a program starts; the
# recognition threads keep OpenMP to themselves anyway.
export OMP_THREAD_LIMIT=1
cd "$BUILD"
timeout 5400 dbus-run-session -- ctest --output-on-failure -j"$JOBS" \
  --resource-spec-file "$BUILD/test-resources.json" "$@"
