#!/bin/bash
# Benchmark of the 150-DPI visual safety check against poppler.
#
# Runs bench_visual (every PDF compared with itself: both sides rendered with
# PDFium at 150 DPI and compared pixel by pixel) over a folder of PDFs, then
# renders the same files' pages once with `pdftoppm -r 150` to files, and
# prints pages per second for both and their ratio. Goal: the check (two
# renderings and the comparison) is not slower than poppler rendering one
# side.
#
# Usage: scripts/bench-visual.sh [FOLDER]   (default: qa/corpus/verapdf-corpus)
# Build directory: $TARVIK_BUILD_DIR, else build/ (built here if needed).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
CORPUS="${1:-$ROOT/qa/corpus/verapdf-corpus}"

command -v pdftoppm >/dev/null || { echo "pdftoppm (poppler-utils) is not installed" >&2; exit 2; }
[[ -d "$CORPUS" ]] || { echo "no such folder: $CORPUS" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$ROOT/scripts/bench-build.sh"
bench_build "$ROOT" "$BUILD" "$work/build.log" bench_visual
BENCH="$BUILD/desktop/bench_visual"

now() { date +%s.%N; }

echo "Corpus: $CORPUS"
echo "PDFium visual check (compute_visual_diff of each file with itself)..."
set +e
timeout 3600 "$BENCH" "$CORPUS" >"$work/visual.tsv"
rc=$?
set -e
if [[ $rc -ne 0 && $rc -ne 1 ]]; then
  echo "bench_visual failed (exit $rc)" >&2
  tail -5 "$work/visual.tsv" >&2 || true
  exit 1
fi
grep '^#' "$work/visual.tsv" | sed 's/^# /  /'
grep -c '^error' "$work/visual.tsv" >/dev/null && grep '^error' "$work/visual.tsv" | head -5 | sed 's/^/  /'
grep '^differs' "$work/visual.tsv" | sed 's/^/  UNSTABLE: /' || true

visual_pages=$(awk -F'\t' '$1=="ok"{p+=$2} END{print p+0}' "$work/visual.tsv")
visual_secs=$(awk -F'\t' '$1=="ok"{s+=$3} END{printf "%.3f", s/1000}' "$work/visual.tsv")

echo "poppler: pdftoppm -r 150 of the same files' pages to PPM files..."
poppler_pages=0
poppler_fail=0
poppler_secs=0
while IFS=$'\t' read -r status pages _ path; do
  [[ "$status" == ok ]] || continue
  [[ "$pages" -gt 0 ]] || continue
  out="$work/ppm"
  mkdir -p "$out"
  t0=$(now)
  if timeout 300 pdftoppm -r 150 "$path" "$out/p" 2>/dev/null; then
    t1=$(now)
    poppler_secs=$(awk -v a="$poppler_secs" -v b="$t0" -v c="$t1" 'BEGIN{printf "%.6f", a + (c - b)}')
    poppler_pages=$((poppler_pages + pages))
  else
    poppler_fail=$((poppler_fail + 1))
  fi
  rm -rf "$out"
done <"$work/visual.tsv"

# pdftoppm's own start-up (fontconfig and so on) per file, from a blank page:
# the smallest of five runs, so the figure without it is not flattering.
blank="$ROOT/desktop/tests/fixtures/render/blank.pdf"
startup=1000
for _ in 1 2 3 4 5; do
  t0=$(now)
  timeout 60 pdftoppm -r 150 "$blank" "$work/blank" 2>/dev/null || true
  t1=$(now)
  startup=$(awk -v m="$startup" -v b="$t0" -v c="$t1" 'BEGIN{d = c - b; printf "%.6f", d < m ? d : m}')
done
poppler_files=$(awk -F'\t' '$1=="ok" && $2>0{n++} END{print n+0}' "$work/visual.tsv")
poppler_files=$((poppler_files - poppler_fail))

awk -v vp="$visual_pages" -v vs="$visual_secs" -v pp="$poppler_pages" -v ps="$poppler_secs" -v pf="$poppler_fail" -v su="$startup" -v nf="$poppler_files" 'BEGIN {
  vr = vs > 0 ? vp / vs : 0
  pr = ps > 0 ? pp / ps : 0
  printf "\nResults\n"
  printf "  visual check (both sides + compare): %d pages in %.2f s = %.1f pages/s\n", vp, vs, vr
  printf "  pdftoppm -r 150 (one side):          %d pages in %.2f s = %.1f pages/s", pp, ps, pr
  if (pf > 0) printf " (%d files failed in poppler)", pf
  printf "\n"
  if (pr > 0) printf "  ratio check/poppler: %.2f (goal: >= 1.00)\n", vr / pr
  # The same without the start-up of pdftoppm, which the check does not pay.
  net = ps - su * nf
  if (net > 0) {
    printf "  pdftoppm without its start-up (%.0f ms x %d files): %.1f pages/s; ratio %.2f\n", su * 1000, nf, pp / net, vr / (pp / net)
  }
}'
