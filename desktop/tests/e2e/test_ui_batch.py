"""Batch mode end to end in the real window, against the real engine and
PDFium: a folder of corpus files (passing and failing, one in a subfolder) is
scanned, its failing files fixed into an output folder (inputs unchanged,
byte for byte), both report forms exported to chosen paths, a fixed copy
opened in Document mode with its own audit, and an accessibility pass
(axe-core) over the Batch view."""

import hashlib
import os
import shutil
import unittest

from studio import CORPUS, Studio
from tarvik_driver import TarvikApp, wait_until

GENERAL = os.path.join(CORPUS, "PDF_UA-1", "7.1 General")
# Relative path in the audited folder -> file of the corpus. The fixed quick
# wins pass after the fix; 7.1-t03-fail-b keeps failing checks the automatic
# fix cannot repair.
FILES = {
    "7.1-t01-pass-a.pdf": "7.1-t01-pass-a.pdf",
    "7.1-t03-pass-a.pdf": "7.1-t03-pass-a.pdf",
    "7.1-t03-fail-b.pdf": "7.1-t03-fail-b.pdf",
    "7.1-t04-fail-a.pdf": "7.1-t04-fail-a.pdf",
    "7.1-t09-fail-a.pdf": "7.1-t09-fail-a.pdf",
    "sub/7.1-t10-fail-a.pdf": "7.1-t10-fail-a.pdf",
}
QUICK_WINS = ["7.1-t04-fail-a.pdf", "7.1-t09-fail-a.pdf", "sub/7.1-t10-fail-a.pdf"]
FAILING = QUICK_WINS + ["7.1-t03-fail-b.pdf"]


def fixed_name(rel):
    stem, _ = os.path.splitext(rel)
    return stem + "_PDFUA_Fixed.pdf"


def hashes(folder):
    found = {}
    for base, _dirs, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return found


class BatchView(Studio):
    """The Batch view's table and figures as the page shows them."""

    def rows(self):
        """Document -> the texts of the row's other cells."""
        cells = self.d.execute_script(
            "return [...document.querySelectorAll('.batch-table tbody tr')].map((tr) =>"
            "  [tr.querySelector('.batch-doc-name').textContent, ...[...tr.cells].slice(1).map((c) => c.textContent.trim())]);")
        return {r[0]: r[1:] for r in cells}

    def figures(self):
        return self.d.execute_script(
            "return Object.fromEntries([...document.querySelectorAll('.batch-kpi')]"
            "  .map((k) => [k.querySelector('dt').textContent,"
            "               [...k.querySelectorAll('dd')].map((d) => d.textContent)]));")


class BatchTest(unittest.TestCase):
    def test_scan_fix_export_and_open_a_fixed_copy(self):
        with TarvikApp() as app:
            ui = BatchView(app)
            folder = os.path.join(app.root, "audit in")
            for rel, name in FILES.items():
                os.makedirs(os.path.dirname(os.path.join(folder, rel)), exist_ok=True)
                shutil.copyfile(os.path.join(GENERAL, name), os.path.join(folder, rel))
            inputs = hashes(folder)

            ui.click_button("Batch")
            wait_until(lambda: app.title() == "Batch Folder Audit — Tarvik", 30, "the Batch mode title")
            self.assertEqual(ui.axe("main"), [], "Batch view without a report")

            # Scan the folder with its subfolder.
            app.queue_dialog_answer(folder)
            ui.operation(lambda: ui.click_button("Choose Folder & Scan PDFs…"))
            self.assertIsNone(ui.error_text())
            figures = ui.figures()
            self.assertEqual(figures["Folder Audited"][0], folder)
            self.assertRegex(figures["Folder Audited"][1], r"^6 PDF\(s\) · \d+\.\ds offline$")
            self.assertEqual(figures["Machine-Checkable Pass"][:2], ["2", "33% automated pass · Human review required"])
            self.assertEqual(figures["Needs Remediation"][0], "4")
            rows = ui.rows()
            self.assertEqual(sorted(rows), sorted(FILES))
            for rel in FILES:
                self.assertEqual(rows[rel][0], "NEEDS FIX" if rel in FAILING else "MACHINE PASS", rel)
            for rel in QUICK_WINS:
                self.assertEqual(rows[rel][2], "Quick Win", rel)
            self.assertEqual(hashes(folder), inputs)

            # Fix the failing files into an output folder.
            out = os.path.join(app.root, "fixed copies")
            os.makedirs(out)
            app.queue_dialog_answer(out)
            ui.operation(lambda: ui.click_button("Batch Tier-1 Auto-Fix (4)"), 300)
            self.assertIsNone(ui.error_text())
            self.assertEqual(ui.success_text(), f"Batch Auto-Fix finished. Fixed copies written to: {out}")
            self.assertEqual(hashes(folder), inputs, "the inputs are never written")
            written = hashes(out)
            self.assertEqual(sorted(written), sorted(fixed_name(rel) for rel in FAILING))
            for rel in QUICK_WINS:
                self.assertNotEqual(written[fixed_name(rel)], inputs[rel], f"{rel}: the copy carries the fix")
            rows = ui.rows()
            for rel in QUICK_WINS:
                status, _review, _tier, _pages, checks, diff, _lang, findings, _action = rows[rel]
                self.assertEqual((status, checks, diff), ("MACHINE PASS", "1 → 0", "0px Diff"), rel)
                self.assertRegex(findings, r"^Fixed: \[[A-Z_]+\] .+ · Human review required$")
            self.assertEqual(rows["7.1-t03-fail-b.pdf"][0], "NEEDS FIX")
            self.assertEqual(ui.figures()["Machine-Checkable Pass"][0], "5")
            self.assertEqual(ui.axe("main"), [], "Batch view with a fixed report")

            # Both report forms, each to a path the user chose.
            reports = os.path.join(app.root, "reports")
            os.makedirs(reports)
            csv_path, html_path = os.path.join(reports, "audit.csv"), os.path.join(reports, "audit.html")
            for button, path, form in (("Export CSV", csv_path, "CSV"), ("Export Audit Report (HTML)", html_path, "HTML")):
                app.queue_dialog_answer(path)
                ui.click_button(button)
                wait_until(lambda: ui.success_text() == f"Exported {form} compliance report to: {path}", 60,
                           f"the {form} report")
            with open(csv_path, encoding="utf-8") as f:
                lines = f.read().splitlines()
            self.assertTrue(lines[0].startswith("File,Output Artifact,Automated Status"), lines[0])
            self.assertEqual(len(lines), 1 + len(FILES))
            for rel in FILES:
                self.assertEqual(sum(line.startswith(rel + ",") for line in lines), 1, rel)
            with open(html_path, encoding="utf-8") as f:
                html = f.read()
            self.assertIn("<html", html)
            self.assertNotIn("<script", html)
            for rel in FILES:
                self.assertIn(os.path.basename(rel), html)
            self.assertIn("Batch PDF/UA Compliance Audit (6 PDFs)", html)

            # A fixed copy opens in Document mode with its own audit.
            copy = fixed_name("7.1-t09-fail-a.pdf")
            ui.operation(lambda: ui.click_button("Open in Studio: fixed copy of 7.1-t09-fail-a.pdf"))
            self.assertIsNone(ui.error_text())
            self.assertEqual(ui.document_name(), copy)
            wait_until(lambda: app.title() == f"{copy} — Tarvik", 30, "the fixed copy's title")
            self.assertEqual(ui.one(".doc-pill").get_attribute("title"), os.path.join(out, copy))
            self.assertIn("MACHINE PASS", ui.text_of(".strip-compliance")[0])

            # Back in Batch mode the report is still there.
            ui.click_button("Batch")
            ui.button("Batch Tier-1 Auto-Fix (1)")
            self.assertEqual(sorted(ui.rows()), sorted(FILES))


if __name__ == "__main__":
    unittest.main()
