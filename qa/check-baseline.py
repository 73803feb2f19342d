#!/usr/bin/env python3
"""Runs qa_oracle on a corpus and compares its per-file verdicts with the
committed baseline, so that CI fails on any verdict that got worse.

Per file the baseline keeps seven verdicts, each true when the file is in
good shape on that count:

  analyzed       "analyze" answered (no analysis error)
  verdictRight   the analysis agrees with the file name (pass -> compliant,
                 fail -> not compliant; always true for other names)
  fixed          "autofix" answered (no fix error), or refused a file whose
                 owner forbids changes, as it must ("autofixRefused")
  notBroken      a compliant pass file stays compliant after the fix
  monotonic      the fix raised neither failure count
  outputWritten  a successful fix wrote its output file
  zeroDiff       the output was compared at 150 DPI and no pixel changed
                 (a refused file has no output: nothing of it changed)

A verdict that was true in the baseline and is false now is a regression and
fails the check, as does a baseline file that is no longer in the report, and
a corpus that lost manifest files. A verdict that went from false to true is
an improvement: it passes, with a hint to refresh the baseline.

Usage:
  check-baseline.py run --oracle BIN --corpus DIR --flavour F --report JSON
                        --baseline JSON [--timeout SECONDS] [--allow-failures]
  check-baseline.py compare --report JSON --baseline JSON
  check-baseline.py update --report JSON --baseline JSON

Regenerating a baseline (after a deliberate change of the engine's verdicts),
from the repository root:

  cmake -S . -B build && cmake --build build --target qa_oracle tarvik_engine_jar -j4
  build/desktop/qa_oracle qa/corpus/verapdf-corpus/PDF_UA-1 ua1 /tmp/corpus_ua1.json --allow-failures
  python3 qa/check-baseline.py update --report /tmp/corpus_ua1.json --baseline qa/baseline-ua1.json
  build/desktop/qa_oracle qa/corpus/verapdf-corpus/PDF_UA-2 ua2 /tmp/corpus_ua2.json --allow-failures
  python3 qa/check-baseline.py update --report /tmp/corpus_ua2.json --baseline qa/baseline-ua2.json

and commit both baselines with a message that says why the verdicts moved.
"""
import argparse
import json
import os
import subprocess
import sys

VERDICTS = ["analyzed", "verdictRight", "fixed", "notBroken", "monotonic", "outputWritten", "zeroDiff"]


def verdicts_of(rec):
    """The seven verdicts of one report record."""
    analyze_ok = rec.get("analyzeOk") is True
    autofix_ok = rec.get("autofixOk") is True
    refused = rec.get("autofixRefused") is True
    compliant = rec.get("beforeCompliant") is True
    expected = rec.get("expected")
    if expected == "pass":
        right = analyze_ok and compliant
    elif expected == "fail":
        right = analyze_ok and not compliant
    else:
        right = True
    broken = (expected == "pass" and analyze_ok and compliant and autofix_ok
              and rec.get("afterCompliant") is not True)
    mono_bad = autofix_ok and not (rec.get("monotonicChecksOk") is True
                                   and rec.get("monotonicRulesOk") is True)
    return {
        "analyzed": analyze_ok,
        "verdictRight": right,
        "fixed": autofix_ok or refused,
        "notBroken": not broken,
        "monotonic": not mono_bad,
        "outputWritten": not (autofix_ok and rec.get("outputFileExists") is not True),
        "zeroDiff": refused or (rec.get("visualDiffChecked") is True and rec.get("visualDiffZero") is True),
    }


def load_json(path, what):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        sys.exit("cannot read %s %s: %s" % (what, path, e))


def baseline_of(report):
    files = {}
    for rec in report.get("results", []):
        files[rec["relPath"]] = verdicts_of(rec)
    summary = report.get("summary", {})
    return {
        "flavour": report.get("flavour"),
        "missingManifestFilesCount": summary.get("missingManifestFilesCount", 0),
        "files": files,
    }


def write_baseline(path, baseline):
    # One file per line keeps the diffs of a refreshed baseline readable.
    lines = ["{",
             '  "flavour": %s,' % json.dumps(baseline["flavour"]),
             '  "missingManifestFilesCount": %d,' % baseline["missingManifestFilesCount"],
             '  "files": {']
    names = sorted(baseline["files"], key=lambda s: s.encode("utf-8"))
    for i, name in enumerate(names):
        entry = json.dumps(baseline["files"][name], sort_keys=True, ensure_ascii=False)
        lines.append("    %s: %s%s" % (json.dumps(name, ensure_ascii=False), entry,
                                       "," if i + 1 < len(names) else ""))
    lines += ["  }", "}"]
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, path)


def compare(report, baseline):
    """Returns (regressions, improvements) as lists of texts."""
    now = baseline_of(report)
    regressions, improvements = [], []
    if now["flavour"] != baseline.get("flavour"):
        regressions.append("flavour %r, baseline has %r" % (now["flavour"], baseline.get("flavour")))
    before_missing = baseline.get("missingManifestFilesCount", 0)
    if now["missingManifestFilesCount"] > before_missing:
        regressions.append("missing manifest files: %d (baseline %d)"
                           % (now["missingManifestFilesCount"], before_missing))
    old_files = baseline.get("files", {})
    for name in sorted(old_files):
        if name not in now["files"]:
            regressions.append("%s: no longer in the report" % name)
            continue
        for key in VERDICTS:
            was, is_now = old_files[name].get(key) is True, now["files"][name][key]
            if was and not is_now:
                regressions.append("%s: %s was true, now false" % (name, key))
            elif is_now and not was:
                improvements.append("%s: %s now true" % (name, key))
    for name in sorted(set(now["files"]) - set(old_files)):
        improvements.append("%s: new file (not in the baseline)" % name)
    return regressions, improvements


def print_outcome(regressions, improvements, baseline_path, report_path):
    for line in regressions:
        print("REGRESSION " + line)
    for line in improvements:
        print("improved   " + line)
    if improvements:
        print("%d verdict(s) improved: refresh the baseline with\n"
              "  python3 qa/check-baseline.py update --report %s --baseline %s"
              % (len(improvements), report_path, baseline_path))
    if regressions:
        print("%d verdict(s) got worse than %s" % (len(regressions), baseline_path))
        return 1
    print("No verdict got worse than %s" % baseline_path)
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("mode", choices=["run", "compare", "update"])
    ap.add_argument("--oracle")
    ap.add_argument("--corpus")
    ap.add_argument("--flavour")
    ap.add_argument("--report", required=True)
    ap.add_argument("--baseline", required=True)
    ap.add_argument("--timeout", type=int, default=3600)
    ap.add_argument("--allow-failures", action="store_true")
    a = ap.parse_args()

    if a.mode == "update":
        write_baseline(a.baseline, baseline_of(load_json(a.report, "report")))
        print("wrote " + a.baseline)
        return 0

    status = 0
    if a.mode == "run":
        if not (a.oracle and a.corpus and a.flavour):
            ap.error("run needs --oracle, --corpus and --flavour")
        if os.path.exists(a.report):
            os.remove(a.report)  # a stale report must never be compared
        cmd = ["timeout", "--kill-after=30", str(a.timeout), a.oracle, a.corpus, a.flavour, a.report]
        if a.allow_failures:
            cmd.append("--allow-failures")
        print("+ " + " ".join(cmd), flush=True)
        status = subprocess.call(cmd)
        if status == 124 or status == 137:
            print("qa_oracle timed out after %d s" % a.timeout)
            return 1
        if status not in (0, 1):
            print("qa_oracle ended with status %d" % status)
            return 1
        if not os.path.exists(a.report):
            print("qa_oracle wrote no report")
            return 1

    report = load_json(a.report, "report")
    if not report.get("results"):
        print("the report holds no file records (the engine did not run)")
        return 1
    result = print_outcome(*compare(report, load_json(a.baseline, "baseline")), a.baseline, a.report)
    if status != 0:
        print("qa_oracle gates failed (status %d)" % status)
        return 1
    return result


if __name__ == "__main__":
    sys.exit(main())
