#!/bin/bash
# Sets up a fresh machine, builds everything and starts the desktop program
# `tarvik` on the built-in sample document (its page opens the PDF handed to
# the program on the command line). Without a display it says so and runs the
# headless check instead: the engine checks the sample document and the
# PDF/UA-1 test corpus and prints its verdicts.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
export LC_ALL=C.UTF-8
export OMP_THREAD_LIMIT=1
JAR="$ROOT/engine/target/tarvik-engine-all.jar"

make_sample() {  # folder -> the sample's path on standard output
  mkdir -p "$1"
  printf '{"id":"1","method":"createSamplePdf","params":{"outputPath":"%s"}}\n' "$1/Syllabus_Fall2026_Sample.pdf" \
    | java -jar "$JAR" --daemon >/dev/null
  echo "$1/Syllabus_Fall2026_Sample.pdf"
}

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  # Kept in the user's cache folder: a running tarvik may take it over.
  sample="$(make_sample "${XDG_CACHE_HOME:-$HOME/.cache}/tarvik-sample")"
  exec "$BUILD/desktop/tarvik" "$sample"
fi

echo "run: no display (DISPLAY is not set), so the window cannot open; running the headless check instead"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
targets=()
sample="$(make_sample "$work")"
[[ -f "$sample" ]] && targets+=("$sample")
targets+=("$ROOT/qa/corpus/verapdf-corpus/PDF_UA-1")
java -jar "$JAR" --check "${1:-ua1}" "${targets[@]}"
