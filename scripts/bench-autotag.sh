#!/bin/bash
# Benchmark of the auto-tagging quality ("vectorAutoTag") against documents
# whose tags are known.
#
# Builds the engine jar and its test classes into a scratch folder, then runs
# tarvik.engine.tag.AutoTagBench: generated well-tagged documents (headings,
# paragraphs, lists, figures, tables, two columns, a table inside one column,
# links, a form field), generated pages whose figure is a diagram drawn with
# paths (circles, arrows, labels; alone and beside a column of text),
# generated pages of two columns of prose whose lines stand level, a bar
# chart with its labels in one column (the columns 56 points apart, and 10 as
# LaTeX sets them), generated pages whose figures are drawings included from
# other PDFs as typesetters include them (Form XObjects with a /BBox and a
# /Matrix drawn with one q cm /Fx Do Q: a plot of paths, an image and labels,
# nested in another form, reused on two pages, with marked content inside; a
# photograph with labels; beside a typeset paragraph included the same way, an
# ornament and a logo), the same generated documents with their pages drawn
# through forms as tools that place whole pages write them (one page per sheet
# scaled to other paper, two pages turned on a sheet, each page over a
# letterhead drawn on every page, each page in a form inside a form behind a
# clip; each set scored beside the same documents drawn directly), and
# the tagged pass files of the corpus are stripped of their structure (an
# untagged copy with the same content: no StructTreeRoot, MarkInfo, MCID
# marked content or /StructParents), tagged by "vectorAutoTag" and compared
# with the originals. It prints, per set, the share of headings (and of their
# levels), paragraphs, list items, figures and table cells recovered with the
# right type, the figures and table cells made where the original has none,
# the reading-order agreement (Kendall tau-b over the text runs) and the
# failed-rule count (ua1) of the original, the untagged copy and the output. Goal: every type above 90% on the generated documents.
#
# Then every untagged copy goes through tarvik-cmd (open_document,
# run_offline_ocr_and_tag: the vector course with the back end's 150-DPI
# PDFium check), and the script prints how many came back pixel-identical.
#
# Usage: scripts/bench-autotag.sh [--jar ENGINE_JAR] [CORPUS_FOLDER]   (default: qa/corpus/verapdf-corpus)
#   --jar  measure that engine jar (another branch's build, e.g. main's, for a
#          before/after comparison) instead of one built from this working
#          tree; the benchmark and its documents are still this tree's.
# Build directory: $TARVIK_BUILD_DIR, else build/ (tarvik-cmd built here if needed).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
JAR=""
if [[ "${1:-}" == "--jar" ]]; then
  JAR="$(realpath "${2:?--jar needs a jar}")"
  shift 2
fi
CORPUS="${1:-$ROOT/qa/corpus/verapdf-corpus}"
export LC_ALL=C.UTF-8

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [[ -n "$JAR" ]]; then
  cp "$JAR" "$work/engine.jar"
  echo "Engine: $JAR"
else
  bash "$ROOT/engine/build-jar.sh" "$work" "$work/engine.jar" >/dev/null 2>&1
  echo "Engine: built from $ROOT"
fi
bash "$ROOT/engine/build-jar.sh" --tests "$work" "$work/engine.jar" >/dev/null 2>&1
J=/usr/share/java
CP="$work/test-classes:$work/engine.jar:$J/junit-jupiter-api.jar:$J/opentest4j.jar:$J/apiguardian-api.jar"
mkdir -p "$work/untagged"
echo "Corpus: $CORPUS"
timeout 3600 java -Xmx1g -Djava.awt.headless=true -Duser.language=en -Duser.country=US \
  -cp "$CP" tarvik.engine.tag.AutoTagBench "$CORPUS" "$work/untagged" 2>"$work/bench.err" \
  || { tail -20 "$work/bench.err" >&2; exit 1; }

echo
source "$ROOT/scripts/bench-build.sh"
bench_build "$ROOT" "$BUILD" "$work/build.log" tarvik-cmd
echo "Through tarvik-cmd (open_document, run_offline_ocr_and_tag with the 150-DPI PDFium check):"
python3 - "$work/untagged" >"$work/calls.jsonl" <<'PY'
import json, os, sys
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    print(json.dumps({"cmd": "open_document", "args": {"path": os.path.join(folder, name)}}))
    print(json.dumps({"cmd": "run_offline_ocr_and_tag", "args": {}}))
PY
t0=$(date +%s.%N)
TARVIK_ENGINE_JAR="$work/engine.jar" timeout 3600 "$BUILD/desktop/tarvik-cmd" <"$work/calls.jsonl" >"$work/cmd.log" 2>"$work/cmd.err" || true
t1=$(date +%s.%N)
python3 - "$work/untagged" "$work/cmd.log" "$t0" "$t1" <<'PY'
import json, os, sys
names = sorted(os.listdir(sys.argv[1]))
replies = [json.loads(l) for l in open(sys.argv[2]) if l.strip() and "event" not in json.loads(l)]
same = courses = 0
problems = []
for i, name in enumerate(names):
    tag = replies[2 * i + 1] if 2 * i + 1 < len(replies) else {"ok": False, "error": "no answer"}
    if not tag.get("ok"):
        problems.append("%s: %s" % (name, tag.get("error", "")[:160]))
        continue
    r = tag["result"]
    if r.get("ocrEngine") == "Native Vector Auto-Tag (0 OCR)":
        courses += 1
    if r.get("zeroPixelDiff") is True or r.get("visualDiff", {}).get("zeroPixelDiff") is True:
        same += 1
    else:
        problems.append("%s: changed pixels" % name)
print("  %d of %d documents tagged and pixel-identical (%d by the vector course), %.1f s per document"
      % (same, len(names), courses, (float(sys.argv[4]) - float(sys.argv[3])) / max(1, len(names))))
for p in problems:
    print("  " + p)
PY
