"""The document studio by keyboard in the real window, keys pressed for real
(xdotool): a page of many overlay boxes is one Tab stop with arrow keys
between its boxes; the focused single-page view still turns pages and
scrolls; the focus lands where the next action is after an open, Ctrl+1…6,
a jump button, a save and the metadata form; a click on an overlay box
selects its element, opens its tab and makes its page current; and the
questions that throw work away answer Cancel to Return."""

import os
import shutil
import tempfile
import time
import unittest

from make_pages_pdf import write_pages_pdf
from make_tagged_pdf import write_tagged_pdf
from studio import CORPUS, Studio
from tarvik_driver import ANSWER, TarvikApp, click_still, wait_until

FIGURE = os.path.join(CORPUS, "PDF_UA-1", "7.3 Graphics", "7.3-t01-fail-a.pdf")  # Figure without /Alt (13-004)
BLOCKS = 120
SAMPLE = "Syllabus_Fall2026_Sample.pdf"

# Notes the document shown, where its first page frame stands across the
# window and whether the page rail is shown, at every change of the page
# until stopped.
WATCH_PAGE_PLACE = """
const seen = [];
const watch = new MutationObserver(() => {
  const frame = document.querySelector('.page-frame');
  const name = document.querySelector('.workspace h1');
  if (frame && name) {
    const rail = !!document.querySelector('nav.page-rail');
    seen.push([name.textContent, Math.round(frame.getBoundingClientRect().left), rail]);
  }
});
watch.observe(document.body, {childList: true, subtree: true});
window.__e2ePagePlace = {seen, stop: () => watch.disconnect()};
"""


class KeyboardStudio(Studio):
    def focused(self):
        """The focused element: its id, accessible name (or text) and tag."""
        return self.d.execute_script(
            "const e = document.activeElement;"
            "return e ? {id: e.id, name: (e.getAttribute('aria-label') || e.textContent || '').trim(),"
            "            tag: e.tagName.toLowerCase(), role: e.getAttribute('role') || ''} : null;")

    def wait_focus(self, check, what):
        seen = [None]

        def focused_as_wanted():
            seen[0] = self.focused()
            return seen[0] if seen[0] and check(seen[0]) else None
        try:
            return wait_until(focused_as_wanted, ANSWER, f"the focus on {what}")
        except TimeoutError as e:
            raise TimeoutError(f"{e}; the focus is on {seen[0]}") from None

    def page_jump_value(self):
        return self.one('input[aria-label="Jump to page number"]').get_attribute("value")

    def window_title_unsaved(self):
        return self.app.title().startswith("• ")


class Keyboard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tarvik-keys-")
        cls.article = write_tagged_pdf(os.path.join(cls.tmp, "dense article.pdf"), BLOCKS)
        cls.pages = write_pages_pdf(os.path.join(cls.tmp, "five pages.pdf"), 5)
        cls.tagged_pages = write_tagged_pdf(os.path.join(cls.tmp, "three tagged pages.pdf"), 8, 3)
        cls.app = TarvikApp().__enter__()
        cls.s = KeyboardStudio(cls.app)

    @classmethod
    def tearDownClass(cls):
        cls.app.__exit__(None, None, None)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def tearDown(self):
        self.s.wait_idle()

    def single_page(self, name, page=1):
        s = self.s
        s.click_button("Single")
        s.one(f'.single-viewport img[alt="Page {page} of {name}"]', 120)

    def test_a_page_of_many_boxes_is_one_tab_stop(self):
        s, key = self.s, self.app.key
        s.open(self.article)
        self.single_page("dense article.pdf")
        # the Document element's box, then one per paragraph
        boxes = BLOCKS + 1
        wait_until(lambda: len(s.overlay_boxes()) == boxes, 60, f"{boxes} zone boxes")
        s.d.execute_script("document.querySelector('.single-viewport').focus()")
        key("Tab")
        s.wait_focus(lambda f: f["name"] == "#1 Document", "the first box")
        key("Right", "Down")
        s.wait_focus(lambda f: f["name"] == "#3 P", "the third box")
        key("End")
        s.wait_focus(lambda f: f["name"] == f"#{boxes} P", "the last box")
        key("Home", "Left")
        s.wait_focus(lambda f: f["name"] == f"#{boxes} P", "the last box, wrapped around")
        # the arrows moved between the boxes only: the page stayed, nothing was selected
        self.assertEqual(s.page_jump_value(), "1")
        self.assertEqual(s.selected_boxes(), [])
        # one Tab leaves the page: the split handle, then the inspector's tab row
        key("Tab")
        s.wait_focus(lambda f: f["role"] == "separator", "the split handle")
        key("Tab")
        s.wait_focus(lambda f: f["id"] == "insp-tab-audit", "the inspector's Audit tab")
        # back into the layer with Shift+Tab (twice): the box focused last
        key("shift+Tab", "shift+Tab")
        s.wait_focus(lambda f: f["name"] == f"#{boxes} P", "the box focused last")
        key("Return")
        wait_until(lambda: s.selected_boxes() == [f"#{boxes} P"], ANSWER, "the box selected by Return")
        self.assertEqual(s.active_tab(), "reading-order")
        self.assertEqual(s.axe(".canvas-pane"), [], "the page with its focused box")

    def test_the_focused_page_view_turns_pages_and_scrolls(self):
        s, key = self.s, self.app.key
        s.open(self.pages)
        self.single_page("five pages.pdf")
        # a click on the page gives the view the focus (it scrolls by keys)
        click_still(s.d, lambda: s.one('.single-viewport img[alt="Page 1 of five pages.pdf"]'), "page 1")
        s.wait_focus(lambda f: f["name"] == "Page 1 view", "the page view")
        key("Right")
        s.one('.single-viewport img[alt="Page 2 of five pages.pdf"]', 60)
        key("Right", "Left", "Left")
        wait_until(lambda: s.page_jump_value() == "1", 30, "page 1 again")
        key("End")
        s.one('.single-viewport img[alt="Page 5 of five pages.pdf"]', 60)
        key("Home")
        s.one('.single-viewport img[alt="Page 1 of five pages.pdf"]', 60)
        # the scrolling keys still scroll the page (zoomed in, it is taller than the view)
        for _ in range(4):
            s.click_button("Zoom in")
        s.one('.single-viewport img[alt="Page 1 of five pages.pdf"]', 60)
        click_still(s.d, lambda: s.one('.single-viewport img[alt="Page 1 of five pages.pdf"]'), "page 1 zoomed in")
        wait_until(lambda: s.d.execute_script(
            "const v = document.querySelector('.single-viewport'); return v.scrollHeight > v.clientHeight + 100"),
            60, "a page taller than the view")
        key("Next", "Down")
        wait_until(lambda: s.d.execute_script("return document.querySelector('.single-viewport').scrollTop") > 0,
                   ANSWER, "the view to scroll")
        self.assertEqual(s.page_jump_value(), "1")
        s.click_button("Fit P")

    def test_the_focus_goes_where_the_next_action_is(self):
        s, key = self.s, self.app.key
        # opening a file: its Audit tab
        s.open(FIGURE)
        s.wait_focus(lambda f: f["id"] == "insp-tab-audit", "the Audit tab after the open")
        # Ctrl+1…6: the chosen tab
        for keys, tab in (("ctrl+3", "reading-order"), ("ctrl+5", "alt-text"), ("ctrl+1", "audit")):
            key(keys)
            s.wait_focus(lambda f, t=tab: f["id"] == f"insp-tab-{t}", f"the {tab} tab")
            self.assertEqual(s.active_tab(), tab)
        # a jump button: the first control of the panel it opens
        s.click_button("Open Alt-Text Drawer", within=s.issue_card("13-004"))
        s.wait_focus(lambda f: f["name"] == "All Figures (1)", "the drawer's first control")
        # a save: the panel is made afresh, the focus goes to its tab
        s.one('textarea[aria-label="Alternative text for Figure 1"]').send_keys("Company logo")
        s.save("Save Figure Changes & Re-Validate (1)")
        s.wait_focus(lambda f: f["id"] == "insp-tab-alt-text", "the Alt-Text tab after the save")
        # the metadata form: its first field; Escape cancels it, back on its button, nothing unsaved by it
        s.click_button("Edit Metadata")
        s.wait_focus(lambda f: f["tag"] == "input" and f["id"] == "", "the title field")
        self.assertEqual(s.d.execute_script("return document.activeElement.placeholder"), "Document title (dc:title)")
        key("Escape")
        wait_until(lambda: not s.css("#metadata-form"), ANSWER, "the form to close")
        s.wait_focus(lambda f: f["id"] == "metadata-toggle", "the Edit Metadata button")

    def test_opening_the_metadata_form_changes_nothing(self):
        s, key = self.s, self.app.key
        s.open(self.pages)
        wait_until(lambda: self.app.title() == "five pages.pdf — Tarvik", 30, "the title")
        s.click_button("Edit Metadata")
        s.wait_focus(lambda f: f["tag"] == "input", "the title field")
        time.sleep(1)
        self.assertEqual(self.app.title(), "five pages.pdf — Tarvik")
        key("a")  # typed into the focused title field
        wait_until(s.window_title_unsaved, ANSWER, "the unsaved marker once a value differs")
        key("BackSpace")
        wait_until(lambda: not s.window_title_unsaved(), ANSWER, "no marker with the document's own value again")
        key("Escape")
        wait_until(lambda: not s.css("#metadata-form"), ANSWER, "the form to close")

    def test_a_click_on_an_overlay_box_selects_opens_its_tab_and_sets_the_page(self):
        s = self.s
        # the page stays where the open first shows it while the rest of the workspace (the rail) comes
        if s.document_name():
            s.click_button("Scroll")
        s.d.execute_script(WATCH_PAGE_PLACE)
        s.open(self.tagged_pages)
        wait_until(lambda: s.css("nav.page-rail"), 60, "the page rail")
        seen = s.d.execute_script("window.__e2ePagePlace.stop(); return window.__e2ePagePlace.seen")
        places = [(left, rail) for name, left, rail in seen if name == "three tagged pages.pdf"]
        self.assertEqual({rail for _, rail in places}, {False, True}, places)
        self.assertEqual({left for left, _ in places}, {places[0][0]}, f"the page moved sideways: {places}")
        s.click_button("Scroll")
        s.click_button("Zones")
        wait_until(lambda: s.overlay_boxes(2), 60, "the zones of page 2")
        self.assertEqual(s.page_jump_value(), "1")
        # the largest box of page 2, brought into view
        box = s.d.execute_script(
            "const boxes = [...document.querySelectorAll('[data-page=\"2\"] button.ov')];"
            "const area = (b) => b.offsetWidth * b.offsetHeight;"
            "const big = boxes.reduce((a, b) => (area(b) > area(a) ? b : a));"
            "big.scrollIntoView({block: 'center'}); return big;")
        label = box.get_attribute("aria-label")
        click_still(s.d, box, f"box {label}")
        wait_until(lambda: s.selected_boxes() == [label], ANSWER, "the box selected")
        self.assertEqual(s.active_tab(), "reading-order")
        wait_until(lambda: s.page_jump_value() == "2", ANSWER, "page 2 current")
        # the reading-order editor shows the block as selected
        wait_until(lambda: s.css('.ro-card[aria-current="true"]'), ANSWER, "the block selected in the editor")


class BatchFolderByKeys(unittest.TestCase):
    def test_a_typed_folder_path_starts_the_scan(self):
        with TarvikApp() as app:
            s = KeyboardStudio(app)
            s.click_button("Batch")
            # the real folder chooser: a path typed, then Return, or Alt+O
            for accept, name in (("Return", "audit in"), ("alt+o", "second audit")):
                folder = os.path.join(app.root, name)
                os.makedirs(os.path.join(folder, "a subfolder"))  # not the folder meant
                shutil.copyfile(FIGURE, os.path.join(folder, f"{name}.pdf"))

                def choose_by_keys():
                    dialog = app.new_window(lambda: s.click_button("Choose Folder & Scan PDFs…"), "Select Folder")
                    time.sleep(0.5)
                    app.type_text(folder, window=dialog)
                    time.sleep(0.5)
                    app.accept_file_chooser(dialog, accept)
                s.operation(choose_by_keys)
                self.assertIsNone(s.error_text())
                self.assertEqual(s.text_of(".batch-kpi-path"), [folder], accept)
                self.assertEqual(s.text_of(".batch-doc-name"), [f"{name}.pdf"], accept)


class Confirmations(unittest.TestCase):
    """The real message boxes (no stand-in answers): Return keeps the work."""

    def test_return_never_discards_work(self):
        with TarvikApp() as app:
            s = KeyboardStudio(app)
            s.open_sample()
            s.operation(lambda: s.click_button("Auto-Fix"))
            wait_until(s.window_title_unsaved, 30, "unexported changes")
            other = os.path.join(app.root, "other.pdf")
            write_pages_pdf(other, 1)

            def answer_with(keys, action, title):
                dialog = app.new_window(action, title)
                time.sleep(0.5)
                app.key(*keys, window=dialog)
                wait_until(lambda: dialog not in app.windows(), ANSWER, "the confirmation to close")

            # opening another file asks first; Return keeps the fixed document
            app.queue_dialog_answer(other)  # the file dialog only: the question is real
            answer_with(["Return"], lambda: s.click_button("Open…"), "Unsaved Changes")
            time.sleep(1)
            s.wait_idle()
            self.assertEqual(s.document_name(), SAMPLE)
            self.assertTrue(s.window_title_unsaved())
            # closing asks first; Return keeps the window
            answer_with(["Return"], lambda: app.key("ctrl+w"), "Unexported Remediation Changes")
            time.sleep(1)
            self.assertTrue(app.windows())
            self.assertTrue(app.call("engine_ping")["ok"])
            # OK is a deliberate choice
            answer_with(["alt+o"], lambda: app.key("ctrl+w"), "Unexported Remediation Changes")
            app.wait_exit(30)


if __name__ == "__main__":
    unittest.main()
