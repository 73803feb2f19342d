#!/bin/bash
# Benchmark of the engine's validator (PDF/UA-1, PDF/UA-2, WCAG 2.2).
#
# Builds the engine jar into a scratch folder, compiles
# tarvik.engine.validation.ValidateBench and runs it: every PDF of the folder
# is validated under each profile (one warm-up round, then ROUNDS measured
# rounds); it prints files per second, median and 95th-percentile
# milliseconds, the median PDFBox load time and the ratio of validation to
# loading, then the time for a generated tagged document of PAGES pages.
#
# Usage: scripts/bench-validate.sh [FOLDER] [ROUNDS] [PAGES]
#        (default: qa/corpus/verapdf-corpus, 3, 200)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CORPUS="${1:-$ROOT/qa/corpus/verapdf-corpus}"
ROUNDS="${2:-3}"
PAGES="${3:-200}"
[[ -d "$CORPUS" ]] || { echo "no such folder: $CORPUS" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash "$ROOT/engine/build-jar.sh" "$work" "$work/engine.jar" >/dev/null 2>&1
mkdir -p "$work/bench"
T="$ROOT/engine/src/test/java/tarvik/engine/validation"
javac -nowarn -encoding UTF-8 --release 17 -d "$work/bench" -cp "$work/engine.jar" "$T/ValidateBench.java" "$T/UaDoc.java" "$T/../fixtures/BenchDocuments.java"
LC_ALL=C.UTF-8 timeout 3600 java -Xmx1g -Djava.awt.headless=true -Duser.language=en -Duser.country=US \
  -cp "$work/bench:$work/engine.jar" tarvik.engine.validation.ValidateBench "$CORPUS" "$ROUNDS" "$PAGES" 2>/dev/null
