#!/bin/bash
# Sets up a fresh machine, builds everything and runs the main job: the engine
# checks its built-in sample document and the PDF/UA-1 test corpus and prints
# its verdicts.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
export LC_ALL=C.UTF-8
JAR="$ROOT/engine/target/tarvik-engine-all.jar"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '{"id":"1","method":"createSamplePdf","params":{"outputPath":"%s"}}\n' "$work/Syllabus_Fall2026_Sample.pdf" \
  | java -jar "$JAR" --daemon >/dev/null
targets=()
[[ -f "$work/Syllabus_Fall2026_Sample.pdf" ]] && targets+=("$work/Syllabus_Fall2026_Sample.pdf")
targets+=("$ROOT/qa/corpus/verapdf-corpus/PDF_UA-1")
java -jar "$JAR" --check "${1:-ua1}" "${targets[@]}"
