"""The user's place in the reading-order editor in the real window, against
the real engine: on a long document, a later section scrolled far down; a
block's role walked with real arrow keys changes nothing until Return, which
makes one edit and leaves the focus on that block's role select; the edit,
its undo and its redo keep the tab, the section and the edited block in view;
a role chosen from the list that Space or a real mouse click opened is one
edit too."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from selenium.webdriver.support.select import Select

from make_tagged_pdf import sect_ids, write_tagged_pdf
from studio import Studio
from tarvik_driver import ANSWER, TarvikApp, still_point, wait_until

BLOCKS, PAGES, SECTIONS = 100, 24, 3  # 2400 paragraphs, 800 in each Sect
BLOCK = 600  # the block of the last section worked on

# Scrolls the panel until card N of the list is built, then puts it a third of
# the way down the view; answers the card's top in the panel's scrolled content.
SCROLL_TO_CARD = """
const [n] = arguments;
const panel = document.getElementById('insp-tabpanel');
const list = panel.querySelector('.ro-list');
const card = () => list.querySelector(`.ro-card[aria-posinset="${n}"]`);
const topOf = (el) => el.getBoundingClientRect().top - panel.getBoundingClientRect().top + panel.scrollTop;
if (!card()) {
  const count = Number(list.querySelector('.ro-card').getAttribute('aria-setsize'));
  panel.scrollTop = topOf(list) + (n - 1) * (list.offsetHeight / count);
  return null;
}
panel.scrollTop = topOf(card()) - panel.clientHeight / 3;
return topOf(card());
"""

# The centre of an element in the window, for a real pointer (the web view
# fills the window below its menu bar).
WINDOW_POINT = """
const r = arguments[0].getBoundingClientRect();
return [Math.round(r.left + r.width / 2 + window.outerWidth - window.innerWidth),
        Math.round(r.top + r.height / 2 + window.outerHeight - window.innerHeight)];
"""

# Where the role select of block N stands: [its card lies wholly in the
# panel's view, the select has the focus, its value, the panel's scroll].
PLACE_OF = """
const [n] = arguments;
const panel = document.getElementById('insp-tabpanel');
const select = panel.querySelector(`select[aria-label="Semantic role for block ${n}"]`);
if (!select) return null;
const card = select.closest('.ro-card').getBoundingClientRect();
const view = panel.getBoundingClientRect();
return [card.top >= view.top && card.bottom <= view.bottom, document.activeElement === select, select.value,
        Math.round(panel.scrollTop)];
"""


class ReadingOrderPlace(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.mkdtemp(prefix="tarvik-place-")
        self.addCleanup(shutil.rmtree, tmp, True)
        self.path = write_tagged_pdf(os.path.join(tmp, "long article.pdf"), BLOCKS, PAGES, SECTIONS)
        self.title = "long article.pdf — Tarvik"
        self.last_section = sect_ids(BLOCKS, PAGES, SECTIONS)[-1]

    def test_role_by_keyboard_and_the_place_through_edit_undo_redo(self):
        with TarvikApp() as app:
            s = Studio(app)
            s.open(self.path)
            wait_until(lambda: app.title() == self.title, 30, "the window title")
            self.assertIn("Rev #0", self.compliance(s))
            s.tab("reading-order")
            Select(s.one('select[aria-label="Structure container section"]')).select_by_value(self.last_section)
            wait_until(lambda: self.section(s) == self.last_section, ANSWER, "the last section")
            wait_until(lambda: s.d.execute_script(SCROLL_TO_CARD, BLOCK), 30, f"block {BLOCK} built")
            wait_until(lambda: self.place(s), ANSWER, f"block {BLOCK} in view")

            # Real arrow keys on the focused select walk the roles and change nothing.
            s.d.execute_script("arguments[0].focus({preventScroll: true})", self.role_select(s))
            self.watch_busy(s)
            app.key("Down", "Down")
            wait_until(lambda: (self.place(s) or [None] * 4)[2] == "H2", ANSWER, "the walked role H2")
            time.sleep(1.5)
            self.assertFalse(s.d.execute_script("return window.__e2eBusySeen"), "an arrow key started an edit")
            self.assertEqual(app.title(), self.title)
            self.assertIn("Rev #0", self.compliance(s))
            in_view, focused, role, _ = self.place(s)
            self.assertEqual((in_view, focused, role), (True, True, "H2"))

            # Return makes one edit; the focus comes back to the block's select.
            s.operation(lambda: app.key("Return"))
            self.assertIsNone(s.error_text())
            self.assertIn("Rev #1", self.compliance(s))
            self.assertEqual(s.success_text(), "Changed semantic tag to <H2>. Undo anytime.")
            wait_until(lambda: app.title() == f"• {self.title}", 30, "the unsaved marker")
            wait_until(lambda: self.place(s) and self.place(s)[1], ANSWER, "the focus back on the role select")
            self.assert_place(s, "H2")

            # Undo and redo leave the tab, the section and the block where they were.
            s.operation(lambda: s.click_button("Undo"))
            self.assertIsNone(s.error_text())
            self.assertIn("Rev #0", self.compliance(s))
            wait_until(lambda: self.place(s) and self.place(s)[2] == "P", ANSWER, "the block's role undone")
            self.assert_place(s, "P")
            s.operation(lambda: s.click_button("Redo"))
            self.assertIsNone(s.error_text())
            self.assertIn("Rev #1", self.compliance(s))
            wait_until(lambda: self.place(s) and self.place(s)[2] == "H2", ANSWER, "the block's role redone")
            self.assert_place(s, "H2")

            # A role chosen from the opened list is one edit: the list opened by
            # Space, then by a real click; the focus comes back to its select.
            def by_space():
                s.d.execute_script("arguments[0].focus()", self.role_select(s, BLOCK + 1))
                app.key("space")
                self.choose_from_open_list(app)

            def by_click():
                select, _ = still_point(s.d, lambda: self.role_select(s, BLOCK + 2),
                                        f"the role select of block {BLOCK + 2}")
                x, y = s.d.execute_script(WINDOW_POINT, select)
                subprocess.run(["xdotool", "mousemove", "--window", app.window_id(), str(x), str(y), "click", "1"],
                               env=app.env, check=True, timeout=10)
                self.choose_from_open_list(app)

            for block, choose, rev in ((BLOCK + 1, by_space, 2), (BLOCK + 2, by_click, 3)):
                # the arrows and Return go to the list, not to the select
                s.d.execute_script(
                    "const sel = arguments[0]; sel.dataset.keys = '';"
                    "sel.addEventListener('keydown', (e) => { sel.dataset.keys += e.key + ' '; });",
                    self.role_select(s, block))
                s.operation(choose)
                self.assertNotRegex(self.role_select(s, block).get_attribute("data-keys"), "Arrow|Enter")
                self.assertIsNone(s.error_text())
                self.assertIn(f"Rev #{rev}", self.compliance(s))
                wait_until(lambda: self.place(s, block) and self.place(s, block)[1], ANSWER,
                           f"the focus back on the role select of block {block}")
                self.assert_place(s, "H2", block)

    def test_reorder_undo_redo_and_a_tab_switch_keep_the_place(self):
        with TarvikApp() as app:
            s = Studio(app)
            s.open(self.path)
            s.tab("reading-order")
            Select(s.one('select[aria-label="Structure container section"]')).select_by_value(self.last_section)
            wait_until(lambda: self.section(s) == self.last_section, ANSWER, "the last section")
            wait_until(lambda: s.d.execute_script(SCROLL_TO_CARD, BLOCK), 30, f"block {BLOCK} built")
            card = s.one(f'.ro-card[aria-posinset="{BLOCK}"]')
            node = card.get_attribute("data-node")
            s.d.execute_script("arguments[0].focus({preventScroll: true})", card)
            app.key("alt+Down")
            wait_until(lambda: self.card_place(s, node) == [True, BLOCK + 1], ANSWER, "the block moved down one")

            for step, rev, position in (("Apply Reading Order & Re-Validate", 1, BLOCK + 1), ("Undo", 0, BLOCK),
                                        ("Redo", 1, BLOCK + 1)):
                s.operation(lambda: s.click_button(step))
                self.assertIsNone(s.error_text())
                self.assertIn(f"Rev #{rev}", self.compliance(s))
                self.assertEqual(s.active_tab(), "reading-order")
                self.assertEqual(self.section(s), self.last_section, f"after {step}")
                # the draft went with the edit and does not come back with the undo
                self.assertFalse(s.text_of("#insp-tab-reading-order .draft-dot"), f"a draft after {step}")
                wait_until(lambda: self.card_place(s, node) == [True, position], ANSWER,
                           f"the moved block at {position} in view after {step}")

            # Another tab scrolled elsewhere, then back: the editor's own scroll.
            s.tab("audit")
            s.tab("reading-order")
            wait_until(lambda: self.card_place(s, node) == [True, BLOCK + 1], ANSWER, "the moved block in view again")

    # -- helpers ------------------------------------------------------------

    @staticmethod
    def card_place(s, node):
        """[the block's card lies wholly in the panel's view, its position], or None when it is not built."""
        return s.d.execute_script(
            "const panel = document.getElementById('insp-tabpanel');"
            "const card = panel.querySelector(`.ro-card[data-node=\"${arguments[0]}\"]`);"
            "if (!card) return null;"
            "const r = card.getBoundingClientRect(), v = panel.getBoundingClientRect();"
            "return [r.top >= v.top && r.bottom <= v.bottom, Number(card.getAttribute('aria-posinset'))];", node)

    def assert_place(self, s, role, block=BLOCK):
        self.assertEqual(s.active_tab(), "reading-order")
        self.assertEqual(self.section(s), self.last_section)
        in_view, _, value, _ = self.place(s, block)
        self.assertTrue(in_view, f"block {block} left the view")
        self.assertEqual(value, role)

    @staticmethod
    def role_select(s, block=BLOCK):
        return s.one(f'select[aria-label="Semantic role for block {block}"]')

    @staticmethod
    def place(s, block=BLOCK):
        return s.d.execute_script(PLACE_OF, block)

    @staticmethod
    def choose_from_open_list(app):
        """Two steps down the list that has just opened (a window of its own), then Return: H2 from P."""
        wait_until(lambda: len(app.windows()) > 1, ANSWER, "the opened list")
        app.key("Down", "Down", "Return")

    @staticmethod
    def section(s):
        return s.d.execute_script(
            "return document.querySelector('select[aria-label=\"Structure container section\"]').value")

    @staticmethod
    def compliance(s):
        return s.d.execute_script("const e = document.querySelector('.strip-compliance'); return e ? e.textContent : ''")

    @staticmethod
    def watch_busy(s):
        """From now on window.__e2eBusySeen says whether an operation's busy strip came."""
        s.d.execute_script(
            "window.__e2eBusySeen = false;"
            "if (window.__e2eBusyWatch) window.__e2eBusyWatch.disconnect();"
            "window.__e2eBusyWatch = new MutationObserver(() => {"
            "  if (document.querySelector('.strip-busy')) window.__e2eBusySeen = true; });"
            "window.__e2eBusyWatch.observe(document.body, {childList: true, subtree: true});")


if __name__ == "__main__":
    unittest.main()
