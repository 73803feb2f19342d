#!/bin/bash
# Benchmark of the engine's "analyze" against PDFBox loading the same files.
#
# Builds the engine jar and its test classes into a scratch folder, then runs
# tarvik.engine.model.AnalyzeBench: a warm engine analyses every PDF of the
# folder (one warm-up round, then ROUNDS measured rounds) and prints files per
# second, median and 95th-percentile milliseconds for the whole request, for
# the inspection report alone and for a plain PDFBox load, and the ratios.
# Goal: analysis within 3 × the PDFBox load time.
#
# Usage: scripts/bench-analyze.sh [FOLDER] [ROUNDS]   (default: qa/corpus/verapdf-corpus, 3)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CORPUS="${1:-$ROOT/qa/corpus/verapdf-corpus}"
ROUNDS="${2:-3}"
[[ -d "$CORPUS" ]] || { echo "no such folder: $CORPUS" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash "$ROOT/engine/build-jar.sh" "$work" "$work/engine.jar" >/dev/null 2>&1
bash "$ROOT/engine/build-jar.sh" --tests "$work" "$work/engine.jar" >/dev/null 2>&1
J=/usr/share/java
CP="$work/test-classes:$work/engine.jar:$J/junit-jupiter-api.jar:$J/opentest4j.jar:$J/apiguardian-api.jar"
LC_ALL=C.UTF-8 timeout 1800 java -Xmx768m -Djava.awt.headless=true -Duser.language=en -Duser.country=US \
  -cp "$CP" tarvik.engine.model.AnalyzeBench "$CORPUS" "$ROUNDS" 2>/dev/null
