#!/usr/bin/env python3
"""Tests of qa/check-baseline.py: which verdict changes fail the CI check."""
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("check_baseline", os.path.join(HERE, "check-baseline.py"))
cb = importlib.util.module_from_spec(spec)
spec.loader.exec_module(cb)


def record(rel, expected, **fields):
    rec = {"relPath": rel, "expected": expected, "analyzeOk": True, "beforeCompliant": expected == "pass",
           "autofixOk": True, "afterCompliant": True, "monotonicChecksOk": True, "monotonicRulesOk": True,
           "outputFileExists": True, "visualDiffChecked": True, "visualDiffZero": True}
    rec.update(fields)
    return rec


def report(*records, missing=0):
    return {"flavour": "ua1", "results": list(records), "summary": {"missingManifestFilesCount": missing}}


GOOD = report(record("a-pass.pdf", "pass"), record("b-fail.pdf", "fail"), record("c.pdf", "other"))


class VerdictTest(unittest.TestCase):
    def test_all_good_record_has_every_verdict_true(self):
        for rel, v in cb.baseline_of(GOOD)["files"].items():
            self.assertTrue(all(v.values()), rel)

    def test_each_worsening_is_a_regression(self):
        base = cb.baseline_of(GOOD)
        cases = [
            ("analysis error", record("a-pass.pdf", "pass", analyzeOk=False, autofixOk=False,
                                              visualDiffChecked=False),
             {"analyzed", "verdictRight", "fixed", "zeroDiff"}),
            ("false positive", record("a-pass.pdf", "pass", beforeCompliant=False), {"verdictRight"}),
            ("broken by the fix", record("a-pass.pdf", "pass", afterCompliant=False), {"notBroken"}),
            ("fix raised a count", record("a-pass.pdf", "pass", monotonicRulesOk=False), {"monotonic"}),
            ("pixels changed", record("a-pass.pdf", "pass", visualDiffZero=False), {"zeroDiff"}),
            ("no output", record("a-pass.pdf", "pass", outputFileExists=False, visualDiffChecked=False),
             {"outputWritten", "zeroDiff"}),
        ]
        for name, rec, keys in cases:
            with self.subTest(name):
                now = report(rec, record("b-fail.pdf", "fail"), record("c.pdf", "other"))
                regressions, improvements = cb.compare(now, base)
                self.assertEqual({r.split(": ")[1].split(" ")[0] for r in regressions}, keys)
                self.assertEqual(improvements, [])

    def test_a_protected_file_refused_by_the_fix_keeps_its_verdicts(self):
        base = cb.baseline_of(GOOD)
        refused = dict(autofixOk=False, autofixRefused=True, afterCompliant=False, outputFileExists=False,
                       visualDiffChecked=False, visualDiffZero=True)
        now = report(record("a-pass.pdf", "pass"), record("b-fail.pdf", "fail", **refused), record("c.pdf", "other"))
        self.assertEqual(cb.compare(now, base), ([], []))
        # a fix error on any other file is still one
        failed = dict(refused, autofixRefused=False)
        now = report(record("a-pass.pdf", "pass"), record("b-fail.pdf", "fail", **failed), record("c.pdf", "other"))
        regressions, _ = cb.compare(now, base)
        self.assertEqual(sorted(regressions), ["b-fail.pdf: fixed was true, now false",
                                               "b-fail.pdf: zeroDiff was true, now false"])

    def test_false_negative_and_lost_files_and_manifest(self):
        base = cb.baseline_of(GOOD)
        now = report(record("b-fail.pdf", "fail", beforeCompliant=True), record("c.pdf", "other"), missing=2)
        regressions, _ = cb.compare(now, base)
        self.assertIn("b-fail.pdf: verdictRight was true, now false", regressions)
        self.assertIn("a-pass.pdf: no longer in the report", regressions)
        self.assertIn("missing manifest files: 2 (baseline 0)", regressions)

    def test_improvements_pass(self):
        bad = report(record("a-pass.pdf", "pass", analyzeOk=False, autofixOk=False))
        regressions, improvements = cb.compare(GOOD, cb.baseline_of(bad))
        self.assertEqual(regressions, [])
        self.assertIn("a-pass.pdf: analyzed now true", improvements)
        self.assertIn("b-fail.pdf: new file (not in the baseline)", improvements)

    def test_update_then_compare_round_trip_through_the_command_line(self):
        with tempfile.TemporaryDirectory() as tmp:
            rep, base = os.path.join(tmp, "r.json"), os.path.join(tmp, "b.json")
            with open(rep, "w") as f:
                json.dump(GOOD, f)
            script = os.path.join(HERE, "check-baseline.py")
            run = lambda *a: subprocess.run([sys.executable, script, *a, "--report", rep, "--baseline", base],
                                            capture_output=True, text=True)
            self.assertEqual(run("update").returncode, 0)
            self.assertEqual(run("compare").returncode, 0)
            worse = report(record("a-pass.pdf", "pass", visualDiffZero=False), record("b-fail.pdf", "fail"),
                           record("c.pdf", "other"))
            with open(rep, "w") as f:
                json.dump(worse, f)
            out = run("compare")
            self.assertEqual(out.returncode, 1)
            self.assertIn("REGRESSION a-pass.pdf: zeroDiff was true, now false", out.stdout)
            # A report without records (engine never ran) never passes.
            with open(rep, "w") as f:
                json.dump(report(), f)
            self.assertEqual(run("compare").returncode, 1)


if __name__ == "__main__":
    unittest.main()
