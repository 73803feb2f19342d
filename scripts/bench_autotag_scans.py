#!/usr/bin/env python3
"""The scanned set of bench-autotag.sh: false tables and false headings on
recognised pages.

  bench_autotag_scans.py TARVIK_CMD SCANS_DIR WORK_DIR

Typesets every SCANS_DIR/*.tex with pdflatex (twice, for its references),
scans its pages at 200 DPI in grey into an image-only PDF
(bench_ocr_tools.py scan), tags that through tarvik-cmd (open_document, then
run_offline_ocr_and_tag: the OCR course, Tesseract and the back end's reading
order; the engine jar is TARVIK_ENGINE_JAR from the environment) and compares
the structure of the tagged copy with SCANS_DIR/expected.json (per document
its headings and the cell texts of each of its tables).

Prints per document and in all: tables made, false tables (a table whose
cells are not mostly the cells of one of the document's tables) and their
cells, the document's tables found; headings made, false headings (a heading
whose text is none of the document's headings; recognised text is compared
loosely), the document's headings missed. Exits 2 when pdflatex is missing.
"""
import difflib
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def norm(text):
    return " ".join(re.findall(r"[a-z0-9%.]+", text.lower()))


def alike(a, b):
    a, b = norm(a), norm(b)
    return a == b or difflib.SequenceMatcher(None, a, b).ratio() >= 0.8


def typeset_and_scan(tex, work):
    name = os.path.splitext(os.path.basename(tex))[0]
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    shutil.copy(tex, folder)
    for _ in range(2):
        run = subprocess.run(["pdflatex", "-interaction=nonstopmode", "-halt-on-error", os.path.basename(tex)],
                             cwd=folder, capture_output=True, timeout=600)
    pdf = os.path.join(folder, name + ".pdf")
    if run.returncode != 0 or not os.path.exists(pdf):
        raise RuntimeError("pdflatex failed on %s: %s" % (tex, run.stdout.decode("utf-8", "replace")[-800:]))
    scan = os.path.join(work, name + "-scan.pdf")
    subprocess.run([sys.executable, os.path.join(HERE, "bench_ocr_tools.py"), "scan", "200", scan, pdf], check=True, timeout=600)
    pages = int(re.search(r"Pages:\s+(\d+)", subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout).group(1))
    return scan, pages


def tag(cmd, scan):
    calls = [{"cmd": "open_document", "args": {"path": scan}}, {"cmd": "run_offline_ocr_and_tag", "args": {}}]
    run = subprocess.run([cmd], input="".join(json.dumps(c) + "\n" for c in calls), capture_output=True, text=True,
                         timeout=3600, env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    replies = [json.loads(line) for line in run.stdout.splitlines() if line.strip()]
    replies = [r for r in replies if "event" not in r]
    if len(replies) < 2 or not replies[1].get("ok"):
        raise RuntimeError("tarvik-cmd: %s" % (replies[1].get("error") if len(replies) > 1 else run.stderr[-800:]))
    return replies[1]["result"]["session"]["analysis"]["inspection"]


def score(inspection, expected):
    s = {"tables": 0, "false tables": 0, "false cells": 0, "tables found": 0, "tables known": len(expected["tables"]),
         "headings": 0, "false headings": 0, "headings missed": 0, "headings known": len(expected["headings"]), "notes": []}
    found = set()
    for t in inspection.get("tables", []):
        s["tables"] += 1
        cells = [c.get("text", "") for row in t.get("rows", []) for c in row]
        full = [c for c in cells if c.strip()]
        best, share = None, 0.0
        for i, known in enumerate(expected["tables"]):
            keys = {norm(k) for k in known}
            hit = sum(1 for c in full if norm(c) in keys)
            if full and hit / len(full) > share:
                best, share = i, hit / len(full)
        if best is not None and share >= 0.6:
            found.add(best)
        else:
            s["false tables"] += 1
            s["false cells"] += len(cells)
            s["notes"].append("false table of %d cells: %s" % (len(cells), " | ".join(full)[:100]))
    s["tables found"] = len(found)
    made = [it.get("text", "") for it in inspection.get("screenReaderItems", []) if re.fullmatch(r"H[1-6]?", it.get("tag", ""))]
    s["headings"] = len(made)
    for h in made:
        if not any(alike(h, k) for k in expected["headings"]):
            s["false headings"] += 1
            s["notes"].append("false heading: %s" % h[:100])
    for k in expected["headings"]:
        if not any(alike(h, k) for h in made):
            s["headings missed"] += 1
            s["notes"].append("heading missed: %s" % k)
    return s


def line(name, s):
    return ("%-22s tables %d made, %d false (%d cells), %d of %d found; headings %d made, %d false, %d of %d missed"
            % (name, s["tables"], s["false tables"], s["false cells"], s["tables found"], s["tables known"],
               s["headings"], s["false headings"], s["headings missed"], s["headings known"]))


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    cmd, scans, work = argv
    for tool in ("pdflatex", "pdftoppm", "pdfinfo"):
        if shutil.which(tool) is None:
            print("  %s is not installed (texlive-latex-extra, poppler-utils): scanned set skipped" % tool)
            return 2
    with open(os.path.join(scans, "expected.json")) as f:
        expected = json.load(f)
    total = None
    for name in sorted(expected):
        scan, pages = typeset_and_scan(os.path.join(scans, name), work)
        s = score(tag(cmd, scan), expected[name])
        print("  " + line("%s (%d pages)" % (os.path.splitext(name)[0], pages), s))
        for n in s["notes"]:
            print("      " + n)
        if total is None:
            total = {k: 0 for k in s if k != "notes"}
        for k in total:
            total[k] += s[k]
    total["notes"] = []
    print("  " + line("all", total))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
