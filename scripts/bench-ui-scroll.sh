#!/bin/bash
# Benchmark of the scroll canvas in the real window: a generated 500-page PDF
# scrolled from the first to the last page, printing pages rendered per
# second, frames drawn per second and the longest time between two, the page
# images held at the end (at most 22 + 2) and the web process's memory at the
# start and at the end. The page is rendered as the program chooses (on the
# CPU under Xvfb's software GL); WEBKIT_SKIA_ENABLE_CPU_RENDERING=0 before the
# command has it rendered as WebKit does by default (painted and composited
# with the GL), for a comparison.
#
# Needs the built program (scripts/build.sh) and the e2e tools that
# scripts/setup.sh installs (WebKitWebDriver, python3-selenium, Xvfb).
# Usage: scripts/bench-ui-scroll.sh [PAGES]   (default 500)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
export TARVIK_BINARY="${TARVIK_BINARY:-$BUILD/desktop/tarvik}"
[[ -x "$TARVIK_BINARY" ]] || { echo "no program at $TARVIK_BINARY: run scripts/build.sh first" >&2; exit 2; }
export LC_ALL=C.UTF-8 OMP_THREAD_LIMIT=1 PYTHONDONTWRITEBYTECODE=1
cd "$ROOT/desktop/tests/e2e"
exec timeout 3600 /usr/bin/python3 bench_ui_scroll.py "${1:-500}"
