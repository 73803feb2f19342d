#!/bin/bash
# The studio at document scale, before and after: on generated tagged reports of
# 1,000 and 5,000 pages (AnalyzeBench's generator, never committed), through
# `tarvik-cmd` as a script would drive it:
#   - one structure edit (mark one paragraph as artifact; change one tag), and a
#     second artifact edit right after the first;
#   - undo of that second edit and redo of it, against "analyze" (the session
#     answers both from the analyses it kept of those snapshots);
#   - an edit right after undos, and one after an undo and a pause (the back end
#     lets the engine read the snapshot made current while the user pauses);
#   - that edit against the engine's "analyze" alone and against `revalidate`;
#   - opening in the window (page 1 painted and the summary shown), in the
#     single-page and the scroll view, against "analyze" alone
#     (scripts/bench_ui_open.py);
#   - `run_autofix` against "analyze";
#   - how much one edit adds to the file (incremental save), every edited file
#     checked with `qpdf --check`.
# "Before" is the build of a git revision (back end, window, engine), "after"
# the working tree; both run the same documents, their rounds alternating. The
# table prints both (scripts/bench_scale.py explains each figure).
#
# Usage: scripts/bench-scale.sh [--before REV|none] [--pages "1000 5000"] [--rounds N]
#                               [--open-rounds N] [--no-window] [--no-autofix]
#        (default: --before ef9790c, both page counts, 3 rounds, 2 rounds in the window)
# Build directory: $TARVIK_BUILD_DIR, else build/ (built here as needed). The build of
# REV is kept in $TARVIK_BENCH_CACHE (default ~/.cache/tarvik-bench/REV) for the next run.
# Builds use $BENCH_JOBS parallel jobs (default 3).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
BEFORE=ef9790c
PAGES="1000 5000"
PY_ARGS=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --before) BEFORE="$2"; shift 2 ;;
    --pages) PAGES="$2"; shift 2 ;;
    --rounds|--open-rounds) PY_ARGS+=("$1" "$2"); shift 2 ;;
    --no-window|--no-autofix) PY_ARGS+=("$1"); shift ;;
    *) echo "usage: $0 [--before REV|none] [--pages \"1000 5000\"] [--rounds N] [--open-rounds N] [--no-window] [--no-autofix]" >&2; exit 2 ;;
  esac
done
export LC_ALL=C.UTF-8 OMP_THREAD_LIMIT=1
export BENCH_JOBS="${BENCH_JOBS:-3}"
export TARVIK_PDFIUM_DIR="$ROOT/desktop/libs/pdfium/lib"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$ROOT/scripts/bench-build.sh"
TARGETS=(tarvik-cmd tarvik tarvik-render-worker tarvik_engine_jar)

echo "building the working tree…"
bench_build "$ROOT" "$BUILD" "$work/build.log" "${TARGETS[@]}"
sides=(--side "after:$BUILD/desktop/tarvik-cmd:$BUILD/desktop/tarvik:$ROOT/engine/target/tarvik-engine-all.jar")

if [[ "$BEFORE" != none ]]; then
  rev="$(git -C "$ROOT" rev-parse --short=12 "$BEFORE^{commit}")"
  cache="${TARVIK_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvik-bench/$rev}"
  echo "building $BEFORE ($rev) in $cache…"
  if [[ ! -d "$cache/src" ]]; then
    mkdir -p "$cache/src"
    git -C "$ROOT" archive "$rev" | tar -x -C "$cache/src"
    mkdir -p "$cache/src/desktop/libs"
    cp -r "$ROOT/desktop/libs/pdfium" "$cache/src/desktop/libs/"
    # the window's page is built from the revision's sources with this tree's packages
    # when the lock files agree (else the build installs its own). A copy of hard
    # links, not a link: the build's `npm ci` empties the folder it is given.
    if cmp -s "$ROOT/ui/package-lock.json" "$cache/src/ui/package-lock.json" && [[ -d "$ROOT/ui/node_modules" ]]; then
      cp -al "$ROOT/ui/node_modules" "$cache/src/ui/node_modules"
    fi
  fi
  bench_build "$cache/src" "$cache/build" "$work/build-before.log" "${TARGETS[@]}"
  sides=(--side "before:$cache/build/desktop/tarvik-cmd:$cache/build/desktop/tarvik:$cache/src/engine/target/tarvik-engine-all.jar" "${sides[@]}")
fi

echo "generating the documents ($PAGES pages)…"
J=/usr/share/java
JUNIT="$J/junit-jupiter-api.jar:$J/opentest4j.jar:$J/apiguardian-api.jar"
T="$ROOT/engine/src/test/java/tarvik/engine"
javac -nowarn -encoding UTF-8 --release 17 -d "$work/gen" -cp "$ROOT/engine/target/tarvik-engine-all.jar:$JUNIT" \
  "$T/model/AnalyzeBench.java" "$T/model/Engine.java" "$T/fixtures/BenchDocuments.java"
# shellcheck disable=SC2086
java -Xmx2g -Djava.awt.headless=true -cp "$work/gen:$ROOT/engine/target/tarvik-engine-all.jar:$JUNIT" \
  tarvik.engine.model.AnalyzeBench docs "$work/docs" $PAGES 2>/dev/null
docs=()
for p in $PAGES; do docs+=("$work/docs/$(printf 'tagged-%05d.pdf' "$p")"); done
ls -s --block-size=K "${docs[@]}" | sed "s|$work/docs/|  |"

mkdir -p "$work/out"
timeout 14400 /usr/bin/python3 "$ROOT/scripts/bench_scale.py" --work "$work/out" "${sides[@]}" "${PY_ARGS[@]}" "${docs[@]}"
