#!/bin/bash
# Benchmark of the scroll canvas in the real window: a generated 500-page PDF
# scrolled from the first to the last page, printing pages rendered per
# second, the page images held at the end (at most 22 + 2) and the web
# process's memory at the start and at the end.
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
