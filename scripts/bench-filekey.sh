#!/bin/bash
# Benchmark of the check that lets a request reuse the document the engine kept: every
# reuse asks that the file be the same as when it was read, by a checksum of all its
# bytes (DocumentCache.FileKey). Prints the time of one check of tagged reports of 1,000
# and 5,000 pages (AnalyzeBench's generator, never committed; read from the page cache,
# as a file just read or written is), then a structure edit of the 5,000-page report in
# its parts (AnalyzeBench edit: "analyze", the edit, the analysis after it) with the engine
# of a git revision and of the working tree, each run with the bridge's JVM arguments.
#
# Usage: scripts/bench-filekey.sh [BEFORE_REV] [ROUNDS]   (default: HEAD, 5)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BEFORE="${1:-HEAD}"
ROUNDS="${2:-5}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$ROOT/scripts/bench-engines.sh"
build_bench_engines "$BEFORE"

echo "generating the documents…"
LC_ALL=C.UTF-8 java -Xmx2g -Djava.awt.headless=true -cp "$(cp_of after)" tarvik.engine.model.AnalyzeBench docs "$work/docs" 1000 5000 2>/dev/null
ls -s --block-size=K "$work/docs" | tail -n +2 | sed 's/^/  /'

echo "one check of the file (working tree):"
for f in "$work"/docs/tagged-*.pdf; do
  LC_ALL=C.UTF-8 java "${ARGS[@]}" -cp "$(cp_of after)" tarvik.engine.model.AnalyzeBench filekey "$f" 2>/dev/null | grep -v '^FIGURE' | sed 's/^/  /'
done
for side in before after; do
  echo "a structure edit of tagged-05000, $side:"
  LC_ALL=C.UTF-8 java "${ARGS[@]}" -cp "$(cp_of $side)" tarvik.engine.model.AnalyzeBench edit "$work/docs/tagged-05000.pdf" "$ROUNDS" \
    2>/dev/null | grep -v '^FIGURE' | sed 's/^/  /'
done
