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
J=/usr/share/java
JUNIT="$J/junit-jupiter-api.jar:$J/opentest4j.jar:$J/apiguardian-api.jar"
ARGS=(-Xmx768m -Djava.awt.headless=true -Dfile.encoding=UTF-8 -Duser.language=en -Duser.country=US)
T="$ROOT/engine/src/test/java/tarvik/engine"
HARNESS=("$T/model/AnalyzeBench.java" "$T/model/Engine.java" "$T/fixtures/BenchDocuments.java")

echo "building the engine of $BEFORE and of the working tree…"
mkdir -p "$work/before-src" "$work/before" "$work/after"
git -C "$ROOT" archive "$BEFORE" engine | tar -x -C "$work/before-src"
bash "$work/before-src/engine/build-jar.sh" "$work/before/w" "$work/before/e.jar" >/dev/null 2>&1
bash "$ROOT/engine/build-jar.sh" "$work/after/w" "$work/after/e.jar" >/dev/null 2>&1
for side in before after; do
  javac -nowarn -encoding UTF-8 --release 17 -d "$work/$side/bench" -cp "$work/$side/e.jar:$JUNIT" "${HARNESS[@]}"
done
cp_of() { echo "$work/$1/bench:$work/$1/e.jar:$JUNIT"; }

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
