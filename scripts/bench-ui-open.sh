#!/bin/bash
# UI open benchmark: in the real window, from the open command to page 1
# painted and the audit summary shown, for the sample document and for a
# generated 200-page PDF, against the engine's "analyze" of the same file on
# a warm engine process alone. Prints the medians and their ratio.
#
# Usage: scripts/bench-ui-open.sh [ROUNDS]   (default 5)
# Build directory: $TARVIK_BUILD_DIR, else build/ (built here if needed).
# The driver starts its own Xvfb when there is no display, and the program
# gets its own session bus.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
export LC_ALL=C.UTF-8 OMP_THREAD_LIMIT=1
if [[ ! -x "$BUILD/desktop/tarvik" || ! -f "$ROOT/engine/target/tarvik-engine-all.jar" ]]; then
  bash "$ROOT/scripts/build.sh" >/dev/null
fi
export TARVIK_BINARY="$BUILD/desktop/tarvik"
exec timeout 1800 /usr/bin/python3 "$ROOT/scripts/bench_ui_open.py" "$@"
