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
# clip; each set scored beside the same documents drawn directly), generated
# pages with running heads as typesetters set them, a picture in the margin of
# every page, labels over a picture, marks set in lines of paragraphs, a catalogue whose body repeats on its pages,
# titles in the words of the running head above them (a report's title one inch down, chapter titles) and a logo in
# the margin of every page, drawn directly and with its pages placed through forms
# (with the count of artifacts tagged as content and the other way round),
# generated documents whose content repeats as running content does (chapter
# heads that differ by their number at the top of narrow-margin pages, parts of
# a merged document, per-page invoices, a long table in small margins,
# certificates with a large title on every page, a form's numbered lines,
# one-line pages, a running header right above a cover title: with the lines of
# content made artifacts and the header and footer lines left as content), and
# the tagged pass files of the corpus are stripped of their structure (an
# untagged copy with the same content: no StructTreeRoot, MarkInfo, MCID
# marked content or /StructParents), tagged by "vectorAutoTag" and compared
# with the originals. It prints, per set, the share of headings (and of their
# levels), paragraphs, list items, figures and table cells recovered with the
# right type, the figures and table cells made where the original has none,
# the reading-order agreement (Kendall tau-b over the text runs) and the
# failed-rule count (ua1) of the original, the untagged copy and the output. Goal: every type above 90% on the generated documents.
#
# When pdflatex has pdfpages, eso-pic, tikz, pgfplots, booktabs and lipsum,
# two typeset papers (one column, two columns) are also tagged directly and as
# pdfpages re-places them (whole, on A4, two and four to a sheet, over a
# letterhead), and each variant's elements are compared with its paper's.
#
# Then every untagged copy (and those typeset variants) goes through tarvik-cmd
# (open_document, run_offline_ocr_and_tag: the vector course with the back
# end's 150-DPI PDFium check), and the script prints how many came back
# pixel-identical.
#
# And the labelled sets (LabelledSets, engine/src/test/java/tarvik/engine/tag/), whose documents join that
# pixel check: untagged documents whose header and footer lines and headings are known. scripts/bench_autotag_running.py makes three sets with the
# tools it finds (groff -ms/-mm/-me/-mom/-man through gropdf and ps2pdf, enscript and a2ps, texi2pdf,
# WeasyPrint, ReportLab, LibreOffice Calc and Impress, pdflatex and beamer; a missing tool's documents are
# left out with a line saying so): content that repeats from page to page and is no pagination (a form in
# two copies and an information page, sections that each open a page with a numbered head, forms whose pages
# end with signature or attestation lines, tide tables with a note under each heading and a boxed warning, a
# code printout with a code line right under the header on two pages), text printouts and wide margins
# (a2ps, enscript -G, a Calc sheet with the default page style, WeasyPrint pages with 6.5-7 cm margins), and
# ordinary documents with headers and footers. qa/autotag-running/real holds the labels of files that
# installed Debian packages carry (documentation and test files), labelled by hand; a file that is missing
# or differs from the one labelled (sha256) is skipped with a line saying so.
#
# Ground truth, one label file per document (NAME.json; the set's title in _set.json):
#   {"pdf": "NAME.pdf" | "source": "/usr/share/...pdf", "sha256": "...", "pages": "1-12",
#    "running":  [{"text": "REGEX", "top": PT, "bottom": PT, "pages": "2-"}, ...],
#    "headings": [{"text": "REGEX", "pages": "1"}, ...]}
# A line is the text painted on one baseline of a page, as the page is shown (the lines the
# repeats set counts). A line is a header or footer line when a "running" rule matches it: its
# regular expression is found in the line's text, the line ends within "top" points of the top of
# the page or starts within "bottom" points of its foot, and the page is among "pages" (each only
# when given). All other lines are content lines; content lines a "headings" rule matches are
# headings. "pages" at the top level: only those pages count. Per set the benchmark prints the
# content lines made artifacts, the header and footer lines left as content, the headings kept
# (all their text in heading elements), the time per document of vectorAutoTag and, through
# tarvik-cmd, how many tagged copies are pixel-identical; and the lines each document has marked
# wrong. AutoTagBench --lines FILE.json prints a document's lines as its label file reads them.
#
# Last the scanned set (scripts/bench_autotag_scans.py): the papers of
# qa/scans (two columns of prose with numbered code listings and a diagram,
# authors and affiliations under the title; one with two data tables, one
# without any) typeset with pdflatex, scanned at 200 DPI into image-only PDFs
# and tagged through tarvik-cmd by the OCR course (Tesseract, the back end's
# reading order, "ocrTag"); it prints the tables and headings made against
# those of the papers: false tables, false headings, tables found, headings
# missed. Skipped when pdflatex is not installed (texlive-latex-extra).
#
# Usage: scripts/bench-autotag.sh [--jar ENGINE_JAR] [--before ENGINE_JAR] [--running-only | --scanned]
#                                 [--keep-docs DIR] [CORPUS_FOLDER]   (default: qa/corpus/verapdf-corpus)
#   --jar           measure that engine jar (another branch's build, e.g. main's, for a
#                   before/after comparison) instead of one built from this working
#                   tree; the benchmark and its documents are still this tree's.
#   --before JAR    run everything twice, with JAR and with the engine measured (this tree's,
#                   or --jar's), and print each figure as "before → after"; then, per labelled
#                   set and document, the lines whose marking changed.
#   --running-only  the labelled sets only (and their pixel check).
#   --scanned       the scanned set only.
#   --keep-docs DIR make the labelled documents in DIR and keep them there.
# Build directory: $TARVIK_BUILD_DIR, else build/ (tarvik-cmd built here if needed).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
JAR=""
BEFORE=""
KEEP=""
SCANNED_ONLY=0
RUNNING_ONLY=0
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --jar) JAR="$(realpath "${2:?--jar needs a jar}")"; shift 2 ;;
    --before) BEFORE="$(realpath "${2:?--before needs a jar}")"; shift 2 ;;
    --keep-docs) KEEP="$(realpath -m "${2:?--keep-docs needs a folder}")"; shift 2 ;;
    --scanned) SCANNED_ONLY=1; shift ;;
    --running-only) RUNNING_ONLY=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
CORPUS="${1:-$ROOT/qa/corpus/verapdf-corpus}"
export LC_ALL=C.UTF-8
[[ -z "$BEFORE" || -f "$BEFORE" ]] || { echo "no such jar: $BEFORE" >&2; exit 2; }
[[ -z "$JAR" || -f "$JAR" ]] || { echo "no such jar: $JAR" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# the tests (the benchmark among them) compile against this tree's engine, whose
# test helpers may use what an older jar lacks; the benchmark calls only the protocol
bash "$ROOT/engine/build-jar.sh" "$work/tree" "$work/tree.jar" >/dev/null 2>&1
bash "$ROOT/engine/build-jar.sh" --tests "$work" "$work/tree.jar" >/dev/null 2>&1
AFTER="${JAR:-$work/tree.jar}"
source "$ROOT/scripts/bench-build.sh"
bench_build "$ROOT" "$BUILD" "$work/build.log" tarvik-cmd
J=/usr/share/java
# Debian's python3-reportlab and weasyprint belong to the system's Python
PY3=python3
[[ -x /usr/bin/python3 ]] && PY3=/usr/bin/python3

# One run of the benchmark, with the engine jar $run/engine.jar, its files in $run.
scanned_set() {
  echo
  echo "Scanned pages (qa/scans typeset, scanned at 200 DPI, recognised and tagged through tarvik-cmd):"
  mkdir -p "$run/scans"
  TARVIK_ENGINE_JAR="$run/engine.jar" python3 "$ROOT/scripts/bench_autotag_scans.py" \
    "$BUILD/desktop/tarvik-cmd" "$ROOT/qa/scans" "$run/scans" || true
}

corpus_and_generated_sets() {
  CP="$work/test-classes:$run/engine.jar:$J/junit-jupiter-api.jar:$J/opentest4j.jar:$J/apiguardian-api.jar"
  echo "Corpus: $CORPUS"
  timeout 3600 java -Xmx1g -Djava.awt.headless=true -Duser.language=en -Duser.country=US \
    -cp "$CP" tarvik.engine.tag.AutoTagBench "$CORPUS" "$run/untagged" 2>"$run/bench.err" \
    || { tail -20 "$run/bench.err" >&2; exit 1; }

}

typeset_sets() {
  # Typeset documents, when pdflatex has pdfpages, eso-pic, tikz, pgfplots, booktabs and lipsum: a paper
  # of one column and one of two, tagged directly and re-placed as typesetters do it (\includepdf whole,
  # on A4 paper, two and four pages to a sheet, over a letterhead drawn on every page). Each variant's
  # spoken elements are compared with those of its paper tagged directly; the variants join the pixel
  # check below.
  if command -v pdflatex >/dev/null && [[ -n "$(kpsewhich pdfpages.sty eso-pic.sty pgfplots.sty booktabs.sty lipsum.sty 2>/dev/null | wc -l | grep -x 5)" ]]; then
    echo
    echo "Typeset documents (pdflatex and pdfpages), each variant against its paper tagged directly:"
    mkdir -p "$run/latex"
    python3 - "$run/latex" "$run/engine.jar" "$run/untagged" <<'PY' || echo "  (the typeset documents could not be made or tagged)"
import collections, difflib, json, os, shutil, subprocess, sys
folder, jar, untagged = sys.argv[1:4]
paper = r"""\documentclass[OPTIONS]{article}\usepackage[margin=MARGIN]{geometry}\usepackage{tikz,pgfplots,booktabs,lipsum}
\pgfplotsset{compat=1.18}\begin{document}\title{Measured Load on Small Bridges}\author{A. Writer}\date{}\maketitle
\section{Introduction}\lipsum[1-2]
\begin{figure}[h]\centering\begin{tikzpicture}\begin{axis}[width=7cm,height=5cm,xlabel={Time (s)},ylabel={Load}]
\addplot coordinates {(0,1) (1,3) (2,2) (3,5) (4,4)};\end{axis}\end{tikzpicture}\caption{Load over time.}\end{figure}
\section{Method}\lipsum[3]
\begin{itemize}\item First point of the method, which is explained here.\item Second point.\item Third point.\end{itemize}
\begin{table}[h]\centering\begin{tabular}{lrr}\toprule Sample & Count & Share\\\midrule Alpha & 120 & 41\%\\
Beta & 95 & 33\%\\ Gamma & 76 & 26\%\\\bottomrule\end{tabular}\caption{Samples.}\end{table}
\lipsum[4-5]\section{Results}\lipsum[6]
\begin{figure}[h]\centering\begin{tikzpicture}\draw (0,0) circle (1);\draw[->] (1,0) -- (3,0);\draw (4,0) circle (1);
\node at (0,0) {Idle};\node at (4,0) {Busy};\end{tikzpicture}\caption{States.}\end{figure}
\lipsum[7-8]\subsection{Details}\lipsum[9-11]\end{document}
"""
letterhead = r"""\documentclass{article}\usepackage[margin=0pt,paperwidth=8.5in,paperheight=11in]{geometry}\usepackage{tikz}
\pagestyle{empty}\begin{document}\noindent\begin{tikzpicture}[remember picture,overlay]
\node[anchor=north west,font=\bfseries\large] at ([xshift=1in,yshift=-0.4in]current page.north west) {Northwind Trading Company};
\draw[thick] ([xshift=-1.2in,yshift=-0.5in]current page.north east) circle (0.2in);
\node[anchor=south west,font=\footnotesize] at ([xshift=1in,yshift=0.3in]current page.south west) {1 Harbour Road, Porthaven};
\end{tikzpicture}\end{document}
"""
variants = {"whole": ("", "[pages=-]"), "a4": ("[a4paper]", "[pages=-]"), "2up": ("", "[pages=-,nup=2x1,landscape]"),
            "4up": ("", "[pages=-,nup=2x2]"),
            "letterhead": ("", r"[pages=-,pagecommand={\thispagestyle{empty}\AddToShipoutPictureBG*{\includegraphics{letterhead.pdf}}}]")}
def latex(name, text):
    with open(os.path.join(folder, name + ".tex"), "w") as f:
        f.write(text)
    for _ in range(2):
        subprocess.run(["pdflatex", "-interaction=batchmode", name + ".tex"], cwd=folder, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=True)
    return os.path.join(folder, name + ".pdf")
latex("letterhead", letterhead)
docs = {"paper": latex("paper", paper.replace("OPTIONS", "11pt").replace("MARGIN", "1in")),
        "columns": latex("columns", paper.replace("OPTIONS", "10pt,twocolumn").replace("MARGIN", "0.75in"))}
engine = subprocess.Popen(["java", "-jar", jar, "--daemon"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True)
def call(method, params):
    engine.stdin.write(json.dumps({"id": "1", "method": method, "params": params}) + "\n")
    engine.stdin.flush()
    reply = json.loads(engine.stdout.readline())
    if not reply.get("ok"):
        raise RuntimeError(reply.get("error"))
    return reply["result"]
def spoken(pdf):
    out = pdf[:-4] + "-tagged.pdf"
    call("vectorAutoTag", {"flavour": "ua1", "inputPath": pdf, "outputPath": out, "language": "en-US", "layoutMode": "auto"})
    items = call("analyze", {"flavour": "ua1", "path": out})["inspection"]["screenReaderItems"]
    return [i["tag"] + " | " + " ".join(i["text"].split()[:6]) for i in items]
for doc, pdf in docs.items():
    direct = spoken(pdf)
    counts = collections.Counter(s.split(" |")[0] for s in direct)
    print("  %-8s tagged directly: %d elements (%s)" % (doc, len(direct), ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
    for name, (options, include) in variants.items():
        placed = latex("%s-%s" % (doc, name), r"\documentclass%s{article}\usepackage{pdfpages,eso-pic}\begin{document}"
                       r"\includepdf%s{%s.pdf}\end{document}" % (options, include, doc))
        got = spoken(placed)
        differ = sum(max(i2 - i1, j2 - j1) for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, direct, got, autojunk=False).get_opcodes() if op != "equal")
        print("    %-10s %d elements, %d differ" % (name, len(got), differ))
        shutil.copy(placed, os.path.join(untagged, "typeset-%s-%s.pdf" % (doc, name)))
engine.stdin.close()
engine.wait()
PY
  else
    echo
    echo "Typeset documents: pdflatex with pdfpages, eso-pic, tikz, pgfplots, booktabs and lipsum is not installed (texlive-latex-extra, texlive-pictures): skipped"
  fi

  # LaTeX's default layouts, when pdflatex has lipsum and fancyhdr: an article, a two-column article, a book
  # (two-sided, chapter marks in the head), a one-sided book and an article with fancyhdr's head and foot,
  # each on the machine's default paper (Debian's A4: the page number stands about 2 inches above the foot).
  # Header and footer lines are those above and below the text block that LaTeX reports; the benchmark
  # prints the lines of the text block made artifacts and those outside it left as content.
  if command -v pdflatex >/dev/null && [[ -n "$(kpsewhich lipsum.sty fancyhdr.sty 2>/dev/null | wc -l | grep -x 2)" ]]; then
    echo
    echo "Typeset documents in LaTeX's default layouts (lines of the text block made artifacts, header and footer lines left as content):"
    mkdir -p "$run/layouts"
    if blocks="$(python3 - "$run/layouts" "$run/engine.jar" "$run/untagged" <<'PY'
import json, os, shutil, subprocess, sys
folder, jar, untagged = sys.argv[1:4]
block = r"\AtBeginDocument{\typeout{TEXTBLOCK \the\dimexpr 1in+\voffset+\topmargin+\headheight+\headsep\relax\space\the\textheight}}"
body = r"\section{Introduction}\lipsum[1-6]\section{Method}\lipsum[7-14]\subsection{Details}\lipsum[15-22]"
chapters = r"\chapter{The Harbour}\lipsum[1-6]\section{Boats}\lipsum[7-12]\chapter{The Hills}\lipsum[13-20]\section{Paths}\lipsum[21-26]"
docs = {
    "article": r"\documentclass{article}\usepackage{lipsum}" + block + r"\begin{document}\title{A Study of Things}\author{A. Writer}\maketitle" + body,
    "twocolumn": r"\documentclass[twocolumn]{article}\usepackage{lipsum}" + block + r"\begin{document}\title{A Study of Things}\author{A. Writer}\maketitle" + body + r"\lipsum[23-30]",
    "book": r"\documentclass{book}\usepackage{lipsum}" + block + r"\begin{document}" + chapters,
    "onesided-book": r"\documentclass[oneside]{book}\usepackage{lipsum}" + block + r"\begin{document}" + chapters,
    "fancyhdr": r"\documentclass{article}\usepackage{lipsum,fancyhdr}\pagestyle{fancy}\fancyhf{}\lhead{Quarterly Review}\rhead{\leftmark}"
                r"\lfoot{Draft for comment}\cfoot{\thepage}\rfoot{Northwind}" + block + r"\begin{document}" + body,
}
engine = subprocess.Popen(["java", "-jar", jar, "--daemon"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
out = []
for name, text in docs.items():
    with open(os.path.join(folder, name + ".tex"), "w") as f:
        f.write(text + r"\end{document}" + "\n")
    for _ in range(2):
        subprocess.run(["pdflatex", "-interaction=batchmode", name + ".tex"], cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    top = height = None
    for line in open(os.path.join(folder, name + ".log"), errors="replace"):
        if line.startswith("TEXTBLOCK "):
            top, height = (float(v.rstrip("pt")) * 72 / 72.27 for v in line.split()[1:3])
    pdf = os.path.join(folder, name + ".pdf")
    if top is None or not os.path.isfile(pdf):
        continue
    tagged = os.path.join(folder, name + "-tagged.pdf")
    engine.stdin.write(json.dumps({"id": "1", "method": "vectorAutoTag", "params": {"flavour": "ua1", "inputPath": pdf, "outputPath": tagged,
                                   "language": "en-US", "layoutMode": "auto"}}) + "\n")
    engine.stdin.flush()
    if json.loads(engine.stdout.readline()).get("ok"):
        out += ["%.2f" % top, "%.2f" % (top + height), pdf, tagged]
        shutil.copy(pdf, os.path.join(untagged, "layout-%s.pdf" % name))
engine.stdin.close()
engine.wait()
print(" ".join(out))
PY
  )" && [[ -n "$blocks" ]]; then
      # shellcheck disable=SC2086
      java -Xmx1g -Djava.awt.headless=true -cp "$CP" tarvik.engine.tag.AutoTagBench --text-block $blocks 2>/dev/null
    else
      echo "  (the typeset documents could not be made or tagged)"
    fi
  else
    echo
    echo "Typeset documents in LaTeX's default layouts: pdflatex with lipsum and fancyhdr is not installed (texlive-latex-extra): skipped"
  fi

  echo
}

# The labelled sets: the documents bench_autotag_running.py made (in $DOCS) and the files installed
# packages carry (qa/autotag-running), tagged and scored against their labels (LabelledSets).
labelled_sets() {
  local sets=() d
  for d in "$DOCS"/*/ "$ROOT/qa/autotag-running"/*/; do [[ -f "$d/_set.json" ]] && sets+=("${d%/}"); done
  CP="$work/test-classes:$run/engine.jar:$J/junit-jupiter-api.jar:$J/opentest4j.jar:$J/apiguardian-api.jar"
  timeout 3600 java -Xmx1g -Djava.awt.headless=true -Duser.language=en -Duser.country=US -cp "$CP" tarvik.engine.tag.AutoTagBench \
    --labelled "$run/labelled" --untagged "$run/untagged" "$@" "${sets[@]}" 2>"$run/labelled.err" \
    || { tail -20 "$run/labelled.err" >&2; echo "  (the labelled sets could not be measured)"; }
}

pixel_check() {
  echo "Through tarvik-cmd (open_document, run_offline_ocr_and_tag with the 150-DPI PDFium check):"
  python3 - "$run/untagged" >"$run/calls.jsonl" <<'PY'
import json, os, sys
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    print(json.dumps({"cmd": "open_document", "args": {"path": os.path.join(folder, name)}}))
    print(json.dumps({"cmd": "run_offline_ocr_and_tag", "args": {}}))
PY
  t0=$(date +%s.%N)
  TARVIK_ENGINE_JAR="$run/engine.jar" timeout 3600 "$BUILD/desktop/tarvik-cmd" <"$run/calls.jsonl" >"$run/cmd.log" 2>"$run/cmd.err" || true
  t1=$(date +%s.%N)
  python3 - "$run/untagged" "$run/cmd.log" "$t0" "$t1" <<'PY'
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
# the labelled sets' documents ("labelled-SET-NAME.pdf"), set by set
sets = {}
for name in names:
    if name.startswith("labelled-"):
        sets.setdefault(name.split("-")[1], []).append(name)
for s, docs in sorted(sets.items()):
    bad = [p for p in problems if p.split(":")[0] in docs]
    print("  labelled set %s: %d of %d tagged and pixel-identical" % (s, len(docs) - len(bad), len(docs)))
for p in problems:
    print("  " + p)
PY
}

measure() {
  run="$1"
  shift
  mkdir -p "$run/untagged"
  cp "$2" "$run/engine.jar"
  if [[ "$2" == "$work/tree.jar" ]]; then echo "Engine: built from $ROOT"; else echo "Engine: $2"; fi
  if ((SCANNED_ONLY)); then
    scanned_set
    return
  fi
  if ((!RUNNING_ONLY)); then
    corpus_and_generated_sets
    typeset_sets
  fi
  labelled_sets ${1:+"$1"}
  echo
  pixel_check
  if ((!RUNNING_ONLY)); then scanned_set; fi
}

# The labelled documents, made once for every run
DOCS="${KEEP:-$work/docs}"
if ((!SCANNED_ONLY)); then
  echo "Making the labelled documents in $DOCS:"
  mkdir -p "$DOCS"
  "$PY3" "$ROOT/scripts/bench_autotag_running.py" "$DOCS"
  echo
fi

if [[ -z "$BEFORE" ]]; then
  measure "$work/after" --faults "$AFTER"
  exit 0
fi
echo "Before: $BEFORE"
if [[ -n "$JAR" ]]; then echo "After:  $JAR"; else echo "After:  built from $ROOT"; fi
measure "$work/before" "" "$BEFORE" >"$work/before.txt"
measure "$work/after" --faults "$AFTER" >"$work/after.txt"
python3 "$ROOT/scripts/bench_before_after.py" "$work/before.txt" "$work/after.txt"
if ((!SCANNED_ONLY)); then
  sets=()
  for d in "$DOCS"/*/ "$ROOT/qa/autotag-running"/*/; do [[ -f "$d/_set.json" ]] && sets+=("${d%/}"); done
  java -Xmx1g -Djava.awt.headless=true -cp "$work/test-classes:$work/tree.jar:$J/junit-jupiter-api.jar:$J/opentest4j.jar" \
    tarvik.engine.tag.AutoTagBench --changes "$work/before/labelled" "$work/after/labelled" "${sets[@]}" 2>/dev/null
fi
