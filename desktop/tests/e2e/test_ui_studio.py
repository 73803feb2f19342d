"""The document studio end to end in the real window, against the real
engine and PDFium: open, audit summary, page rendering, external open by a
second launch, automatic fix with undo and redo, profile switch, metadata
editor, find, export and re-open, the close guard, and an accessibility
pass (axe-core) over the app's own controls."""

import json
import os
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from tarvik_driver import ANSWER, ROOT, TarvikApp, click_still, still_point, wait_until

SAMPLE = "Syllabus_Fall2026_Sample.pdf"
CORPUS_FILE = os.path.join(ROOT, "qa", "corpus", "verapdf-corpus", "PDF_UA-1", "7.18 Annotations",
                           "7.18.1 General", "7.18.1-t03-pass-f.pdf")
AXE = os.path.join(ROOT, "ui", "node_modules", "axe-core", "axe.min.js")


class Studio:
    """The page as a user sees it: buttons by name, texts on screen."""

    def __init__(self, app):
        self.app = app
        self.d = app.driver

    def button(self, name):
        def find():
            for b in self.d.find_elements(By.TAG_NAME, "button"):
                label = b.get_attribute("aria-label") or b.text.strip()
                if label == name and b.is_displayed():
                    return b
            return None
        return wait_until(find, 30, f'button "{name}"')

    def click(self, name):
        b = self.button(name)
        wait_until(lambda: b.is_enabled(), 120, f'"{name}" enabled')
        click_still(self.d, b, f'button "{name}"')

    def text(self):
        return self.d.find_element(By.TAG_NAME, "body").text

    def wait_text(self, text, timeout=120):
        return wait_until(lambda: text in self.text(), timeout, f'text "{text}"')

    def idle(self, timeout=180):
        wait_until(lambda: not self.d.find_elements(By.CSS_SELECTOR, ".strip-busy"), timeout, "the operation to end",
                   explain=self.shown)

    def choose_profile(self, value):
        """Picks a profile in the select as a user does: once the page is idle
        and the select enabled and still, and again when the page showed no
        sign of the pick for `ANSWER` s (a pick that lands as the page disables
        the select for an operation of its own is lost, as a user's is).
        Returns once the select shows the profile, its report in."""
        css = "select[aria-label='Validation standard flavour']"
        select = lambda: self.d.find_element(By.CSS_SELECTOR, css)
        self.d.execute_script(
            "window.__e2ePickSeen = false;"
            "document.addEventListener('input', (e) => { if (e.target.matches(arguments[0])) window.__e2ePickSeen = true; },"
            " {capture: true});", css)
        for _ in range(3):
            self.idle()
            wait_until(lambda: select().is_enabled(), 120, "the profile select enabled", explain=self.shown)
            # (an option of a closed select has no place of its own: the select's is waited for)
            still_point(self.d, select, "the profile select")
            select().find_element(By.CSS_SELECTOR, f"option[value='{value}']").click()
            try:
                wait_until(lambda: self.d.execute_script("return window.__e2ePickSeen")
                           or select().get_attribute("value") == value, ANSWER, "the page to hear the pick")
                break
            except TimeoutError:
                continue
        wait_until(lambda: select().get_attribute("value") == value, 180, f"the {value} report", explain=self.shown)

    def shown(self):
        """What the status strips and the profile select show, for a wait that timed out."""
        return self.d.execute_script(
            "const t = (q) => [...document.querySelectorAll(q)].map((e) => e.textContent.trim());"
            "const s = document.querySelector(\"select[aria-label='Validation standard flavour']\");"
            "return {strips: t('.strip'), profile: s && [s.value, s.disabled ? 'disabled' : 'enabled']};")

    def error(self):
        found = self.d.find_elements(By.CSS_SELECTOR, ".strip-error .strip-text")
        return found[0].text if found else None

    def compliance(self, *parts):
        """The compliance strip's text, once it shows every one of `parts`."""
        def shown():
            found = self.d.find_elements(By.CSS_SELECTOR, ".strip-compliance")
            text = found[0].text if found else None
            return text if text is not None and all(p in text for p in parts) else None
        return wait_until(shown, 180, f"the compliance strip with {parts}", explain=self.shown)

    def page_painted(self, page, name):
        alt = f"Page {page} of {name}"
        return wait_until(lambda: self.d.execute_script(
            "const img = [...document.images].find(i => i.alt === arguments[0]);"
            "return !!img && img.complete && img.naturalWidth > 0;", alt), 120, f'"{alt}" painted')

    def single_page_view(self):
        self.click("Single")

    def open_sample(self):
        self.click("Open Sample Syllabus")
        strip = self.compliance("Rev #0")
        self.single_page_view()
        return strip

    def axe(self):
        with open(AXE, encoding="utf-8") as f:
            source = f.read()
        result = self.d.execute_async_script(
            source + "\nconst done = arguments[arguments.length - 1];"
            "axe.run(document).then("
            "  (r) => done({passes: r.passes.length, serious: r.violations"
            "    .filter((v) => v.impact === 'serious' || v.impact === 'critical')"
            "    .map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '))}),"
            "  (e) => done({passes: 0, serious: ['axe failed: ' + e]}));")
        # axe really looked: colour contrast, names, roles and more passed somewhere.
        assert result["passes"] > 10, result
        return result["serious"]


class StudioTest(unittest.TestCase):
    def test_open_fix_undo_redo_profile_metadata_find_export(self):
        with TarvikApp() as app:
            ui = Studio(app)
            strip = ui.open_sample()
            self.assertRegex(strip, r"FAIL\s*\d+ Failing Rules · \d+ Checks")
            ui.page_painted(1, SAMPLE)
            wait_until(lambda: app.title() == f"{SAMPLE} — Tarvik", 30, "the window title")

            # The safe automatic fix, then undo and redo.
            ui.click("Auto-Fix")
            strip = ui.compliance("Rev #1", "Auto-Fix ")
            self.assertRegex(strip, r"Auto-Fix \d+ → \d+")
            self.assertIn("0px Visual Diff", strip)
            self.assertIsNone(ui.error())
            wait_until(lambda: app.title() == f"• {SAMPLE} — Tarvik", 30, "the unsaved marker in the title")
            ui.click("Undo")
            ui.compliance("Rev #0")
            ui.click("Redo")
            ui.compliance("Rev #1")

            # The profile switch re-validates the same snapshot; the select shows
            # the new profile once its report is in.
            ui.choose_profile("ua2")
            ui.idle()
            self.assertIsNone(ui.error())
            ui.compliance("Rev #1")

            # The metadata editor saves a new title.
            ui.click("Edit Metadata")
            title = app.driver.find_element(By.CSS_SELECTOR, "#metadata-form input[type='text']")
            title.send_keys(Keys.CONTROL, "a")
            title.send_keys("Intro to CS — Accessible Syllabus")
            ui.click("Save")
            ui.wait_text("Updated document Title & Language metadata.")
            ui.wait_text("Title: Intro to CS — Accessible Sylla")

            # Find a word that is only on page 2 and step to it.
            ui.click("Find text in PDF")
            box = wait_until(lambda: (lambda e: e if e.get_attribute("aria-label") == "Find text" else None)(
                app.driver.switch_to.active_element), ANSWER, "the focus in the find input")
            box.send_keys("grading")
            ui.wait_text("1 / 1 · p.2")
            box.send_keys(Keys.ENTER)
            ui.page_painted(2, SAMPLE)
            self.assertEqual(app.driver.find_element(By.CSS_SELECTOR, "input[aria-label='Jump to page number']")
                             .get_attribute("value"), "2")

            # Export to a chosen path; the exported file opens again.
            out = os.path.join(app.root, "exported", "syllabus fixed.pdf")
            os.makedirs(os.path.dirname(out))
            app.queue_dialog_answer(out)
            ui.click("Export PDF")
            ui.wait_text(f"Exported fixed PDF to: {out}")
            self.assertTrue(os.path.getsize(out) > 0)
            wait_until(lambda: app.title() == f"{SAMPLE} — Tarvik", 30, "the title without the unsaved marker")
            app.queue_dialog_answer(out)
            ui.click("Open…")
            wait_until(lambda: app.title() == "syllabus fixed.pdf — Tarvik", 120, "the exported file's title")
            ui.idle()
            self.assertIsNone(ui.error())
            ui.page_painted(1, "syllabus fixed.pdf")
            ui.wait_text("Title: Intro to CS — Accessible Sylla")

    def test_second_launch_opens_a_corpus_file(self):
        with TarvikApp() as app:
            ui = Studio(app)
            app.listen("open-external-pdf")
            r = app.launch([CORPUS_FILE])
            self.assertEqual(r.returncode, 0, r.stderr)
            name = os.path.basename(CORPUS_FILE)
            wait_until(lambda: app.title() == f"{name} — Tarvik", 120, "the corpus file's title")
            ui.idle()
            self.assertIsNone(ui.error())
            self.assertIn("Rev #0", ui.compliance())
            ui.single_page_view()
            ui.page_painted(1, name)

    def test_close_with_unsaved_drafts_asks_first(self):
        with TarvikApp() as app:
            ui = Studio(app)
            ui.open_sample()
            ui.click("Edit Metadata")
            # the form is a draft once a value differs from the document's
            app.driver.find_element(By.CSS_SELECTOR, "#metadata-form input[type='text']").send_keys(" (draft)")
            wait_until(lambda: app.title() == f"• {SAMPLE} — Tarvik", 30, "the unsaved marker")
            app.listen("tarvik://close-requested")
            app.queue_dialog_answer(False)
            app.key("ctrl+w")
            app.wait_event("tarvik://close-requested")
            time.sleep(1)
            # Cancel kept the window and its draft: the page still answers and the form is open.
            self.assertTrue(app.call("engine_ping")["ok"])
            ui.button("Cancel")
            self.assertTrue(app.windows())
            # The next request takes the next answer: had the first one not been asked
            # for, this close would take "Cancel" and the window would stay.
            app.queue_dialog_answer(True)
            app.key("ctrl+w")
            app.wait_exit(30)

    def test_accessibility_of_the_apps_own_ui(self):
        with TarvikApp() as app:
            ui = Studio(app)
            self.assertEqual(ui.axe(), [], "welcome screen")
            ui.open_sample()
            ui.page_painted(1, SAMPLE)
            ui.click("Find text in PDF")
            ui.click("Edit Metadata")
            app.driver.find_element(By.CSS_SELECTOR, "#metadata-form input[type='text']").send_keys(" (draft)")
            ui.click("Tables & Figs")
            missing = os.path.join(app.root, "moved away.pdf")
            app.queue_dialog_answer(missing)
            app.queue_dialog_answer(True)  # discard the open metadata form
            ui.click("Open…")
            wait_until(ui.error, 60, "the error banner")
            self.assertEqual(ui.axe(), [], "workspace with find bar, metadata form, overlays and an error")


if __name__ == "__main__":
    unittest.main()
