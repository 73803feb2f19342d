"""The inspector's panels in the real window against the real engine: each
fix made through its panel on a corpus file that has the problem, until the
failing rule leaves the audit panel; the jump buttons; reading order changed
and undone; and an accessibility pass over every tab."""

import os
import shutil
import subprocess
import tempfile
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.select import Select

from make_tagged_pdf import write_tagged_pdf
from studio import CORPUS, Studio
from tarvik_driver import ANSWER, TarvikApp, click_still, wait_until

UA1 = os.path.join(CORPUS, "PDF_UA-1")
FIGURE = os.path.join(UA1, "7.3 Graphics", "7.3-t01-fail-a.pdf")  # Figure without /Alt (13-004)
TABLE = os.path.join(UA1, "7.5 Tables", "7.5-t01-fail-a.pdf")  # TH cells without Scope (15-003)
FORM = os.path.join(UA1, "7.18 Annotations", "7.18.1 General", "7.18.1-t03-fail-a.pdf")  # field without /TU (28-005)
HEADINGS = os.path.join(UA1, "7.4 Headings", "7.4.4 Unnumbered headings", "7.4.4-t01-fail-a.pdf")  # two H in one Sect (14-006)


class Panels(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = TarvikApp().__enter__()
        cls.s = Studio(cls.app)

    @classmethod
    def tearDownClass(cls):
        cls.app.__exit__(None, None, None)

    def tearDown(self):
        self.s.wait_idle()

    def assert_no_error(self):
        self.assertIsNone(self.s.error_text())

    def test_figure_gets_alternative_text_in_the_drawer(self):
        s = self.s
        s.open(FIGURE)
        self.assertIn("13-004", s.matterhorn_codes())
        s.click_button("Open Alt-Text Drawer", within=s.issue_card("13-004"))
        self.assertEqual(s.active_tab(), "alt-text")
        self.assertEqual(s.overlay_mode(), "Tables & Figs")
        wait_until(lambda: any("ov-figure-missing" in c for c, _, _ in s.overlay_boxes(1)), 60, "the figure's box")
        # the crop preview comes from the back end
        crop = s.one('img[alt="Cropped preview of Figure 1 on page 1"]', 60)
        wait_until(lambda: s.d.execute_script("return arguments[0].naturalWidth", crop) > 0, 60, "the crop")
        s.click_button("Highlight p.1", within=s.panel())
        wait_until(lambda: s.selected_boxes() == ["Figure #1 · Missing Alt"], ANSWER,
                   "the figure selected on the page")

        s.one('textarea[aria-label="Alternative text for Figure 1"]').send_keys("Company logo")
        s.save("Save Figure Changes & Re-Validate (1)")
        self.assert_no_error()
        self.assertNotIn("13-004", s.matterhorn_codes())
        self.assertEqual(s.one("#insp-tab-alt-text .tab-count").get_attribute("class"), "tab-count")

    def test_table_header_scope_in_the_table_inspector(self):
        s = self.s
        s.open(TABLE)
        self.assertIn("15-003", s.matterhorn_codes())
        s.click_button("Open Tables Tab", within=s.issue_card("15-003"))
        self.assertEqual(s.active_tab(), "tables")
        wait_until(lambda: any(label == "Table #1 (2×5)" for _, label, _ in s.overlay_boxes(1)), 60, "the table's box")
        s.click_button("Highlight p.1", within=s.panel())
        wait_until(lambda: s.selected_boxes() == ["Table #1 (2×5)"], ANSWER, "the table selected on the page")
        self.assertIn("3 TH missing Scope", s.panel().text)

        s.click_button("Row 1 → TH (Col)")
        s.click_button("Col 1 → TH (Row)")
        bar = s.one('[role=region][aria-label="Span editor for Table 1"]')
        self.assertIn("R1C1", bar.text)
        s.save("Save Table Changes & Re-Validate (6)")
        self.assert_no_error()
        self.assertNotIn("15-003", s.matterhorn_codes())
        s.tab("tables")
        self.assertNotIn("TH missing Scope", s.panel().text)

    def test_table_spans_stay_inside_the_table(self):
        s = self.s
        s.open(TABLE)
        s.tab("tables")
        grid = s.one('table[aria-label="Table #1 cells"]')
        bar = s.one('[role=region][aria-label="Span editor for Table 1"]')
        rows = grid.find_elements(By.CSS_SELECTOR, "tr")
        cells = [r.find_elements(By.CSS_SELECTOR, "button.cell-btn") for r in rows]
        self.assertEqual([len(r) for r in cells], [5, 5])

        def increase(name):
            return s.button(f"Increase {name}", within=bar)

        # the last row spans no further down, the last column no further right
        click_still(s.d, cells[1][0], "cell R2C1")
        wait_until(lambda: "R2C1" in bar.text, ANSWER, "the last row's first cell in the span editor")
        self.assertEqual([increase("RowSpan").is_enabled(), increase("ColSpan").is_enabled()], [False, True])
        click_still(s.d, cells[0][4], "cell R1C5")
        wait_until(lambda: "R1C5" in bar.text, ANSWER, "the first row's last cell in the span editor")
        self.assertEqual([increase("RowSpan").is_enabled(), increase("ColSpan").is_enabled()], [True, False])

        # a span over the neighbour is named at the steppers and cannot be saved
        click_still(s.d, cells[0][0], "cell R1C1")
        wait_until(lambda: "R1C1" in bar.text, ANSWER, "the first cell in the span editor")
        s.click_button("Increase ColSpan", within=bar)
        warning = bar.find_element(By.CSS_SELECTOR, "[role=alert]")
        wait_until(lambda: "lies over R1C2" in warning.text, ANSWER, "the warning of the covered cell")
        group = bar.find_element(By.CSS_SELECTOR, '[role=group][aria-label="ColSpan"]')
        self.assertEqual(group.get_attribute("aria-describedby"), warning.get_attribute("id"))
        save = s.button("Save Table Changes & Re-Validate (3)")
        self.assertFalse(save.is_enabled())
        reason = s.one("#" + save.get_attribute("aria-describedby"))
        self.assertIn("Table #1: R1C1", reason.text)
        self.assertEqual(s.axe("#insp-tabpanel"), [])

        s.click_button("Decrease ColSpan", within=bar)
        wait_until(lambda: warning.text == "", ANSWER, "the warning gone")
        wait_until(lambda: s.button("Save Table Changes & Re-Validate (3)").is_enabled(), ANSWER,
                   "the save allowed again")
        s.click_button("Reset (3)")

    def test_form_field_tooltip_in_the_forms_panel(self):
        s = self.s
        s.open(FORM)
        self.assertIn("28-005", s.matterhorn_codes())
        s.click_button("Open Forms Tab", within=s.issue_card("28-005"))
        self.assertEqual(s.active_tab(), "forms")
        wait_until(lambda: any("ov-form-missing" in c for c, _, _ in s.overlay_boxes(1)), 60, "the widget's box")
        s.one('input[aria-label="Accessible /TU tooltip for Field 1"]').send_keys("Applicant full name")
        wait_until(lambda: s.text_of('#insp-tab-forms .draft-dot'), ANSWER, "the draft mark")
        s.save("Save Form Changes & Re-Validate (1)")
        self.assert_no_error()
        self.assertEqual(s.success_text(), "Saved /TU tooltip for 1 form field. Undo anytime.")
        self.assertNotIn("28-005", s.matterhorn_codes())
        self.assertFalse(s.text_of("#insp-tab-forms .draft-dot"))

    def test_block_marked_as_artifact_in_the_reading_order_editor(self):
        s = self.s
        s.open(HEADINGS)
        self.assertIn("14-006", s.matterhorn_codes())
        s.click_button("Open Reading Order", within=s.issue_card("14-006"))
        self.assertEqual(s.active_tab(), "reading-order")
        self.assertEqual(s.overlay_mode(), "Zones")
        self.choose_section("s25")
        card = self.card(3)
        self.assertIn("Heading", card.get_attribute("aria-label"))
        s.save("Artifact", within=card)
        self.assert_no_error()
        self.assertEqual(s.success_text(), "Marked element as /Artifact (silent to screen readers). Undo anytime.")
        self.assertNotIn("14-006", s.matterhorn_codes())

    def test_reading_order_changed_by_keyboard_and_undone(self):
        s = self.s
        s.open(HEADINGS)
        s.tab("reading-order")
        self.choose_section("s25")
        before = self.previews()
        self.assertEqual(before[0], "Heading")
        # Alt+Down on the focused first card, pressed for real
        s.d.execute_script("arguments[0].focus()", self.card(1))
        self.app.key("alt+Down")
        wait_until(lambda: self.previews() != before, ANSWER, "the block to move")
        self.assertEqual(self.previews(), [before[1], before[0], before[2]])
        self.assertTrue(s.text_of("#insp-tab-reading-order .draft-dot"))
        s.save("Apply Reading Order & Re-Validate")
        self.assert_no_error()
        self.choose_section("s25")
        self.assertEqual(self.previews(), [before[1], before[0], before[2]])

        s.save("Undo")
        self.assert_no_error()
        self.choose_section("s25")
        self.assertEqual(self.previews(), before)

    # -- helpers ------------------------------------------------------------

    def choose_section(self, parent_id):
        s = self.s
        Select(s.one('select[aria-label="Structure container section"]')).select_by_value(parent_id)
        wait_until(lambda: s.d.execute_script(
            "return document.querySelector('select[aria-label=\"Structure container section\"]').value") == parent_id,
            ANSWER, f"section {parent_id}")

    def card(self, i):
        return self.s.one(f'.ro-card[aria-label^="Block {i}:"]')

    def previews(self):
        return self.s.text_of(".ro-card .ro-preview")


class LongReading(unittest.TestCase):
    """A long screen-reader reading (600 paragraphs, their Document not read) is
    built a chunk at a time in the real window: further as the panel scrolls to
    its end, and by keyboard from its "Show more" button, the focus then on the
    first new row."""

    def test_rows_are_built_as_the_panel_scrolls_and_by_keyboard(self):
        tmp = tempfile.mkdtemp(prefix="tarvik-long-")
        self.addCleanup(shutil.rmtree, tmp, True)
        path = write_tagged_pdf(os.path.join(tmp, "long reading.pdf"), 100, 6)
        with TarvikApp() as app:
            s = Studio(app)
            s.open(path)
            s.tab("screen-reader")
            rows = lambda: s.d.execute_script("return document.querySelectorAll('.sr-row').length")
            wait_until(lambda: rows() == 200, ANSWER, "the first 200 rows")
            more = s.one("button.show-more")
            self.assertEqual(more.text, "Show more (200 of 600 shown)")
            # scrolling the panel to its end builds the next rows
            s.d.execute_script("arguments[0].scrollIntoView({block: 'end'})", more)
            wait_until(lambda: rows() == 400, ANSWER, "rows built as the panel scrolled")
            # from the keyboard, the end far out of view: Enter on the button builds the next chunk
            s.d.execute_script("arguments[0].scrollTop = 0;"
                               "document.querySelector('button.show-more').focus({preventScroll: true})", s.panel())
            s.app.key("Return")
            wait_until(lambda: rows() == 600, ANSWER, "the last 200 rows from the keyboard")
            self.assertFalse(s.css("button.show-more"))
            # the focus went to the first row the key built, which reads the 401st paragraph
            focused = s.d.execute_script("const a = document.activeElement;"
                                         "return [a.className, [...document.querySelectorAll('.sr-row')].indexOf(a)];")
            self.assertEqual(focused, ["sr-row", 400])


class ProtectedDocument(unittest.TestCase):
    """A file whose owner forbids changes (qpdf encrypts a corpus table with an
    empty user password): the studio says so as it opens, and a table edit is
    refused before it starts, in those words, its drafts kept."""

    def test_the_studio_says_it_cannot_change_it_and_keeps_the_drafts(self):
        tmp = tempfile.mkdtemp(prefix="tarvik-protected-")
        self.addCleanup(shutil.rmtree, tmp, True)
        path = os.path.join(tmp, "Locked table.pdf")
        subprocess.run(["qpdf", "--warning-exit-0", "--encrypt", "", "owner-secret", "128", "--use-aes=y",
                        "--modify=none", "--", TABLE, path], check=True, stderr=subprocess.DEVNULL)
        why = ("Locked table.pdf is protected by its owner against changes, and Tarvik does not remove that "
               "protection, so it cannot be edited or fixed here.")
        with TarvikApp() as app:
            s = Studio(app)
            s.open(path)
            notice = s.one(".strip-notice .strip-text").text
            self.assertTrue(notice.startswith(why), notice)
            s.tab("tables")
            s.click_button("Row 1 → TH (Col)")
            save = lambda: s.one(".table-inspector .panel-footer .btn.primary").text
            drafted = save()
            self.assertRegex(drafted, r"^Save Table Changes & Re-Validate \([1-9]\d*\)$")
            click_still(s.d, lambda: s.one(".table-inspector .panel-footer .btn.primary"), "the save")
            wait_until(lambda: s.error_text() == why + " Nothing you entered is lost.", ANSWER, "the refusal")
            self.assertFalse(s.busy())
            self.assertEqual(save(), drafted)
            self.assertEqual(s.axe(), [])


class Accessibility(unittest.TestCase):
    """axe-core in the real window, colours included, over every tab of the
    sample document (it has content for every editor)."""

    def test_every_tab_has_no_serious_violation(self):
        with TarvikApp() as app:
            s = Studio(app)
            s.open_sample()
            for tab in ("audit", "screen-reader", "reading-order", "tables", "alt-text", "forms"):
                s.tab(tab)
                if tab == "alt-text":
                    s.one('img[alt^="Cropped preview of Figure 1"]', 60)
                self.assertEqual(s.axe(), [], f"tab {tab}")
            # the rail's outline tab and the single-page view too
            click_still(s.d, lambda: s.one('#rail-tab-outline'), "the outline tab")
            s.click_button("Single")
            s.one('.single-viewport img', 60)
            self.assertEqual(s.axe(), [], "outline and single page")


if __name__ == "__main__":
    unittest.main()
