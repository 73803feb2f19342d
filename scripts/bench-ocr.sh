#!/bin/bash
# Benchmark of the offline OCR against the tesseract command line and ocrmypdf.
#
# Makes scanned versions (pages rendered at 200 DPI in grey into image-only
# PDFs) of generated text pages (known text, five one-column pages in three
# fonts and one two-column page) and of corpus pages with text, then for
# every page:
#   - ours: the OCR raster (PDFium, 1800 px wide) recognised by
#     recognize_page_text and put in reading order (bench_ocr);
#   - cli:  `tesseract page.png out` on the same raster;
# and prints seconds per page, character accuracy against the source text
# (100 x (1 - edit distance / source length), white space collapsed), word
# accuracy (share of the source's words found) and word-order accuracy (share
# of the source's words found in the source's order: the longest common
# subsequence of words), which is what a screen reader reading the text layer
# in its order gets.
# Goals: accuracy within 1 point of the command line, time per page at most
# 1.2 x the command line's. Then ocrmypdf (Debian) on the same scanned PDFs,
# and, when the engine answers "ocrTag", the whole command through tarvik-cmd
# (open, run_offline_ocr_and_tag, export) with the text of the tagged copy
# and the share of source words that searchText finds in it.
#
# Usage: scripts/bench-ocr.sh [CORPUS_FOLDER [CORPUS_PAGES [DOCUMENT.pdf...]]]
#   (default: qa/corpus/verapdf-corpus, 8 pages). Each DOCUMENT (real pages
#   with tables and two columns, e.g. a LibreOffice export or a paper from a
#   Debian -doc package) is scanned whole as the set "documents", its source
#   text being pdftotext -raw (content order) of each page. For the tagged
#   copy the whole command also prints the word order of its structure (the
#   screen reader's items, in order).
# Build directory: $TARVIK_BUILD_DIR, else build/ (built here if needed).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
CORPUS="${1:-$ROOT/qa/corpus/verapdf-corpus}"
CORPUS_PAGES="${2:-8}"
DOCUMENTS=("${@:3}")
TOOLS="$ROOT/scripts/bench_ocr_tools.py"
# libgomp reads this when a program that links Tesseract starts.
export OMP_THREAD_LIMIT=1
export LC_ALL=C.UTF-8

for tool in tesseract pdftoppm pdftotext python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh installs it)" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$ROOT/scripts/bench-build.sh"
bench_build "$ROOT" "$BUILD" "$work/build.log" bench_ocr tarvik-cmd
BENCH="$BUILD/desktop/bench_ocr"
CMD="$BUILD/desktop/tarvik-cmd"

now() { date +%s.%N; }

# Character accuracy (%) of the text of a PDF's pages against the reference
# pages of a set: text_layer_accuracy SET PDF PAGES
text_layer_accuracy() {
  local errs=0 refs=0 p r e
  for ((p = 1; p <= $3; p++)); do
    pdftotext -q -f $p -l $p "$2" "$work/layer.txt"
    read -r _ r e < <("$BENCH" accuracy "$work/ref/$1/p$p.txt" "$work/layer.txt")
    refs=$((refs + r)); errs=$((errs + e))
  done
  awk -v e="$errs" -v r="$refs" 'BEGIN{printf "%.2f", 100 * (1 - e / r)}'
}

echo "Tesseract: $(tesseract --version 2>&1 | head -1)"
echo "Making the documents..."
python3 "$TOOLS" generate "$work/gen"
python3 "$TOOLS" corpus "$CORPUS" "$CORPUS_PAGES" "$work/corpus" >"$work/corpus-files.txt"
sed 's/^/  corpus page 1 of /' "$work/corpus-files.txt"
python3 "$TOOLS" scan 200 "$work/generated.pdf" "$work/gen/gen.pdf"
corpus_inputs=()
while IFS= read -r f; do corpus_inputs+=("$f:1"); done <"$work/corpus-files.txt"
python3 "$TOOLS" scan 200 "$work/corpus.pdf" "${corpus_inputs[@]}"
# reference text of page N of each scanned document
mkdir -p "$work/ref/generated" "$work/ref/corpus"
for f in "$work"/gen/gen-*.txt; do n=${f##*gen-}; n=$((10#${n%.txt})); cp "$f" "$work/ref/generated/p$n.txt"; done
for f in "$work"/corpus/corpus-*.txt; do n=${f##*corpus-}; n=$((10#${n%.txt})); cp "$f" "$work/ref/corpus/p$n.txt"; done
sets=(generated corpus)
if ((${#DOCUMENTS[@]})); then
  mkdir -p "$work/ref/documents"
  python3 "$TOOLS" scan 200 "$work/documents.pdf" "${DOCUMENTS[@]}"
  n=0
  for d in "${DOCUMENTS[@]}"; do
    count=$(pdfinfo "$d" 2>/dev/null | awk '/^Pages:/{print $2}')
    for ((p = 1; p <= count; p++)); do n=$((n + 1)); pdftotext -q -raw -f $p -l $p "$d" "$work/ref/documents/p$n.txt"; done
    echo "  document $d ($count pages)"
  done
  sets+=(documents)
fi

# rows: set page ours_s cli_s ours_acc cli_acc ref_chars ours_err cli_err ref_words ours_found ours_order cli_found cli_order
: >"$work/rows.tsv"
for set in "${sets[@]}"; do
  echo "Recognising $set pages (ours, then the tesseract command line on the same rasters)..."
  out="$work/out/$set"
  "$BENCH" pages "$work/$set.pdf" "$out" >"$work/$set.ours.tsv"
  while IFS=$'\t' read -r page _raster ours_ms _lines; do
    png="$out/p$page.png"
    t0=$(now)
    tesseract "$png" "$out/p$page.cli" >/dev/null 2>&1
    t1=$(now)
    cli_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.3f", b - a}')
    read -r ours_acc ref_chars ours_err < <("$BENCH" accuracy "$work/ref/$set/p$page.txt" "$out/p$page.ours.txt")
    read -r cli_acc _ cli_err < <("$BENCH" accuracy "$work/ref/$set/p$page.txt" "$out/p$page.cli.txt")
    read -r ref_words ours_found ours_order < <(python3 "$TOOLS" words "$work/ref/$set/p$page.txt" "$out/p$page.ours.txt")
    read -r _ cli_found cli_order < <(python3 "$TOOLS" words "$work/ref/$set/p$page.txt" "$out/p$page.cli.txt")
    printf '%s\t%s\t%.3f\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$set" "$page" "$(awk -v m="$ours_ms" 'BEGIN{print m / 1000}')" \
      "$cli_s" "$ours_acc" "$cli_acc" "$ref_chars" "$ours_err" "$cli_err" \
      "$ref_words" "$ours_found" "$ours_order" "$cli_found" "$cli_order" >>"$work/rows.tsv"
  done <"$work/$set.ours.tsv"
done

echo
echo "Per page (seconds; character, word and word-order accuracy %):"
printf '  %-10s %4s %7s %7s | %7s %7s | %7s %7s | %7s %7s\n' set page "s ours" "s cli" "ch ours" "ch cli" "w ours" "w cli" "ord ours" "ord cli"
awk -F'\t' '{printf "  %-10s %4s %7.2f %7.2f | %7.2f %7.2f | %7.1f %7.1f | %7.1f %7.1f\n", $1, $2, $3, $4, $5, $6,
  100 * $11 / ($10 ? $10 : 1), 100 * $13 / ($10 ? $10 : 1), 100 * $12 / ($10 ? $10 : 1), 100 * $14 / ($10 ? $10 : 1)}' "$work/rows.tsv"
echo
echo "Summary (accuracy over all characters of the set; time per page):"
awk -F'\t' '
  { n[$1]++; os[$1] += $3; cs[$1] += $4; ref[$1] += $7; oe[$1] += $8; ce[$1] += $9
    rw[$1] += $10; of[$1] += $11; oo[$1] += $12; cf[$1] += $13; co[$1] += $14
    N++; OS += $3; CS += $4; REF += $7; OE += $8; CE += $9; RW += $10; OF += $11; OO += $12; CF += $13; CO += $14 }
  function line(name, n, os, cs, ref, oe, ce, rw, of, oo, cf, co) {
    oa = 100 * (1 - oe / ref); ca = 100 * (1 - ce / ref)
    printf "  %-10s %2d pages  ours %.2f s/page, cli %.2f s/page, ratio %.2f (goal <= 1.20); accuracy ours %.2f%%, cli %.2f%%, difference %+.2f points (goal >= -1.00)\n", name, n, os / n, cs / n, os / cs, oa, ca, oa - ca
    printf "  %-10s           words found ours %.1f%%, cli %.1f%%; word order ours %.1f%%, cli %.1f%%\n", "", 100 * of / rw, 100 * cf / rw, 100 * oo / rw, 100 * co / rw
  }
  END {
    for (s in n) line(s, n[s], os[s], cs[s], ref[s], oe[s], ce[s], rw[s], of[s], oo[s], cf[s], co[s])
    line("all", N, OS, CS, REF, OE, CE, RW, OF, OO, CF, CO)
  }' "$work/rows.tsv"

echo
if command -v ocrmypdf >/dev/null; then
  echo "ocrmypdf $(ocrmypdf --version 2>/dev/null) on the same scanned PDFs (one job, English):"
  for set in "${sets[@]}"; do
    pages=$(awk -F'\t' -v s="$set" '$1 == s' "$work/rows.tsv" | wc -l)
    t0=$(now)
    if ocrmypdf -q -l eng --jobs 1 --optimize 0 --output-type pdf "$work/$set.pdf" "$work/$set.ocrmypdf.pdf" 2>"$work/ocrmypdf.err"; then
      t1=$(now)
      acc=$(text_layer_accuracy "$set" "$work/$set.ocrmypdf.pdf" "$pages")
      awk -v a="$t0" -v b="$t1" -v n="$pages" -v acc="$acc" -v s="$set" \
        'BEGIN{printf "  %-10s %.2f s/page (whole run / pages), accuracy of its text layer %s%%\n", s, (b - a) / n, acc}'
    else
      echo "  $set: ocrmypdf failed: $(head -3 "$work/ocrmypdf.err")"
    fi
  done
else
  echo "ocrmypdf is not installed (Debian package ocrmypdf): comparison skipped."
fi

echo
echo "Whole command through tarvik-cmd (open, run_offline_ocr_and_tag, export):"
for set in "${sets[@]}"; do
  pages=$(awk -F'\t' -v s="$set" '$1 == s' "$work/rows.tsv" | wc -l)
  python3 - "$work/$set.pdf" "$work/$set.tagged.pdf" "$work/ref/$set" "$pages" >"$work/$set.calls" <<'PY'
import json, re, sys
pdf, out, refdir, pages = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
calls = [{"cmd": "open_document", "args": {"path": pdf}},
         {"cmd": "run_offline_ocr_and_tag", "args": {}},
         {"cmd": "export_pdf", "args": {"destPath": out}}]
words = []
for p in range(1, pages + 1):
    for w in re.findall(r"[A-Za-z]{5,}", open("%s/p%d.txt" % (refdir, p)).read()):
        if w not in words:
            words.append(w)
for w in words[:40]:
    calls.append({"cmd": "search_document_text", "args": {"query": w}})
for c in calls:
    print(json.dumps(c))
PY
  t0=$(now)
  timeout 3600 "$CMD" <"$work/$set.calls" >"$work/$set.cmd.log" 2>"$work/$set.cmd.err" || true
  t1=$(now)
  verdict=$(python3 - "$work/$set.cmd.log" <<'PY'
import json, sys
replies = [json.loads(l) for l in open(sys.argv[1]) if l.strip() and "event" not in json.loads(l)]
if len(replies) < 3:
    print("fail tarvik-cmd answered %d calls" % len(replies)); sys.exit()
tag = replies[1]
if not tag.get("ok"):
    err = tag.get("error", "")
    print(("skip " if "Unknown method" in err else "fail ") + err); sys.exit()
found = sum(1 for r in replies[3:] if r.get("ok") and r["result"].get("matches"))
# the structure's text page by page, in reading order, for the word order a screen reader meets
pages = {}
for it in tag["result"]["session"]["analysis"]["inspection"].get("screenReaderItems", []):
    pages.setdefault(it.get("page", 0), []).append(it.get("text", ""))
import os
out = os.path.splitext(sys.argv[1])[0]
for p, texts in pages.items():
    with open("%s.struct%s.txt" % (out, p), "w") as f:
        f.write("\n".join(texts) + "\n")
print("ok %d %d %s" % (found, len(replies) - 3, tag["result"].get("ocrEngine", "")))
PY
)
  case "$verdict" in
    skip*) echo "  $set: skipped, the engine does not answer \"ocrTag\" yet (${verdict#skip })"; continue ;;
    fail*) echo "  $set: failed: ${verdict#fail }"; continue ;;
  esac
  read -r _ found asked _ <<<"$verdict"
  acc=$(text_layer_accuracy "$set" "$work/$set.tagged.pdf" "$pages")
  sw=0; sf=0; so=0
  for ((p = 1; p <= pages; p++)); do
    [[ -f "$work/$set.cmd.struct$p.txt" ]] || : >"$work/$set.cmd.struct$p.txt"
    read -r a b c < <(python3 "$TOOLS" words "$work/ref/$set/p$p.txt" "$work/$set.cmd.struct$p.txt")
    sw=$((sw + a)); sf=$((sf + b)); so=$((so + c))
  done
  awk -v a="$t0" -v b="$t1" -v n="$pages" -v acc="$acc" -v s="$set" -v f="$found" -v q="$asked" \
    'BEGIN{printf "  %-10s %.2f s/page (whole run incl. engine and checks), text layer accuracy %s%%, searchText finds %d of %d source words\n", s, (b - a) / n, acc, f, q}'
  awk -v w="$sw" -v f="$sf" -v o="$so" -v s="$set" \
    'BEGIN{printf "  %-10s structure (screen reader order): words found %.1f%%, word order %.1f%%\n", "", 100 * f / (w ? w : 1), 100 * o / (w ? w : 1)}'
done
