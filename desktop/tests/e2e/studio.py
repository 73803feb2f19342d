"""The document studio seen through WebDriver: opening files, tabs, the audit
panel's cards, the busy strip and the page canvas, for the UI's e2e tests and
benchmarks.

    with TarvikApp() as app:
        s = Studio(app)
        s.open(path)                                  # through the real open flow
        s.click_button("Open Tables Tab")
        s.wait_idle()
        s.matterhorn_codes()                          # codes of the audit cards
"""

import json
import os

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By

from tarvik_driver import ANSWER, click_still, wait_until

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
CORPUS = os.path.join(ROOT, "qa", "corpus", "verapdf-corpus")
AXE = os.path.join(ROOT, "ui", "node_modules", "axe-core", "axe.min.js")


def settled(check):
    """`check` for wait_until, reading None while the page replaces the
    elements it looks at (WebKitWebDriver then reports a stale element)."""
    def run():
        try:
            return check()
        except StaleElementReferenceException:
            return None
    return run


def xpath_text(text):
    """A string literal for XPath (texts here never hold both quote kinds)."""
    return f'"{text}"' if '"' not in text else f"'{text}'"


class Studio:
    def __init__(self, app):
        self.app = app
        self.d = app.driver

    # -- finding things -----------------------------------------------------

    def css(self, selector):
        return self.d.find_elements(By.CSS_SELECTOR, selector)

    def one(self, selector, timeout=30):
        return wait_until(settled(lambda: (self.css(selector) or [None])[0]), timeout, selector)

    def button(self, name, within=None, timeout=30):
        """The enabled or disabled button whose text or aria-label is `name`."""
        root = within or self.d
        q = (f'.//button[normalize-space(.)={xpath_text(name)} or @aria-label={xpath_text(name)}]')
        return wait_until(settled(lambda: (root.find_elements(By.XPATH, q) or [None])[0]), timeout, f'button "{name}"')

    def click_button(self, name, within=None, timeout=30):
        """Clicks the button once it is enabled, shown in view and still."""
        wait_until(settled(lambda: self.button(name, within, timeout).is_enabled()), timeout, f'button "{name}" enabled')
        return click_still(self.d, lambda: self.button(name, within, timeout), f'button "{name}"')

    def text_of(self, selector):
        """The texts of the matching elements, read in one go by the page."""
        return self.d.execute_script(
            "return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())", selector)

    # -- the studio ---------------------------------------------------------

    def _text_of_first(self, selector):
        return self.d.execute_script("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
                                     selector)

    def busy(self):
        return self.d.execute_script("return !!document.querySelector('.strip-busy')")

    def error_text(self):
        return self._text_of_first(".strip-error .strip-text")

    def success_text(self):
        return self._text_of_first(".strip-success .strip-text")

    def wait_idle(self, timeout=120):
        wait_until(lambda: not self.busy(), timeout, "the operation to finish")

    def operation(self, action, timeout=180):
        """Runs `action` (a click that starts a long operation) and returns once
        the busy strip has come and gone again, so that a strip that has not
        appeared yet is never taken for a finished operation."""
        self.d.execute_script(
            "window.__e2eBusySeen = false;"
            "const seen = () => { if (document.querySelector('.strip-busy')) window.__e2eBusySeen = true; };"
            "if (window.__e2eBusyWatch) window.__e2eBusyWatch.disconnect();"
            "window.__e2eBusyWatch = new MutationObserver(seen);"
            "window.__e2eBusyWatch.observe(document.body, {childList: true, subtree: true});")
        action()
        wait_until(lambda: self.d.execute_script("return window.__e2eBusySeen") and not self.busy(), timeout,
                   "the operation to start and finish")

    def save(self, name, within=None):
        """Clicks a button that saves through the back end and waits for the new snapshot."""
        self.operation(lambda: self.click_button(name, within))

    def document_name(self):
        name = self._text_of_first(".workspace h1")
        return name.strip() if name is not None else None

    def open(self, path, timeout=120):
        """Opens `path` through the open dialog (answered by the test stand-in)."""
        self.wait_idle()
        unsaved = self.d.execute_script("return !!document.querySelector('.topbar .unsaved')")
        self.app.queue_dialog_answer(path)
        if unsaved:
            self.app.queue_dialog_answer(True)
        button = 'button[title="Open PDF (Cmd/Ctrl+O)"]'
        self.operation(lambda: click_still(self.d, lambda: self.one(button), "the Open button"), timeout)
        name = os.path.basename(path)
        assert self.error_text() is None, self.error_text()
        assert self.document_name() == name, self.document_name()

    def open_sample(self, timeout=120):
        self.operation(lambda: self.click_button("Open Sample Syllabus"), timeout)
        self.one('[role=tablist][aria-label="Inspector views"]')

    def tab(self, label):
        click_still(self.d, lambda: self.one(f'#insp-tab-{label}'), f"tab {label}")
        wait_until(lambda: self.active_tab() == label, ANSWER, f"tab {label}")

    def active_tab(self):
        return self.d.execute_script(
            "const t = document.querySelector('.insp-tab[aria-selected=\"true\"]');"
            "return t ? t.id.replace('insp-tab-', '') : null;")

    def panel(self):
        return self.one("#insp-tabpanel")

    def matterhorn_codes(self):
        """The Matterhorn codes of the cards the audit panel shows."""
        self.tab("audit")
        return [t.removeprefix("Matterhorn ") for t in self.text_of(".issue-card .issue-labels .label")
                if t.startswith("Matterhorn ")]

    def issue_card(self, matterhorn):
        self.tab("audit")

        def find():
            for card in self.css(".issue-card"):
                if f"Matterhorn {matterhorn}" in card.text:
                    return card
            return None
        return wait_until(settled(find), ANSWER, f"the audit card for Matterhorn {matterhorn}")

    # -- long lists that build only the items near their view ----------------

    # Scrolls a list whose items are placed at their tops in a stack (the page
    # view, the page rail) until item N is built, its top at the view's top;
    # equal items assumed for the first estimate, then the built item's place.
    SCROLL_TO_ITEM = """
const [viewSel, itemSel, page] = arguments;
const vp = document.querySelector(viewSel);
const stack = vp.querySelector('[role="list"]');
const item = () => stack.querySelector(`${itemSel}[data-page="${page}"]`);
const holder = (el) => el.closest('[role="listitem"]');
if (!item()) {
  const any = holder(stack.querySelector(`${itemSel}[data-page]`));
  const count = Number(any.getAttribute('aria-setsize'));
  const step = stack.offsetHeight / count;
  vp.scrollTop = stack.offsetTop + (page - 1) * step;
}
return item() ? [holder(item()).offsetTop + stack.offsetTop] : null;
"""

    def scroll_list_to(self, view, item, page, timeout=30):
        """Scrolls list `view` until its item `page` is built, then brings its top to the view's top."""
        top = wait_until(lambda: self.d.execute_script(self.SCROLL_TO_ITEM, view, item, page), timeout,
                         f"item {page} of {view} built")
        self.d.execute_script("document.querySelector(arguments[0]).scrollTop = arguments[1]", view, top[0])

    def scroll_page_to(self, page, timeout=30):
        self.scroll_list_to(".scroll-viewport", ".scroll-page", page, timeout)

    def scroll_rail_to(self, page, timeout=30):
        self.scroll_list_to(".thumb-list", ".thumb-card", page, timeout)

    def overlay_mode(self):
        mode = self.text_of('[aria-label="Canvas visual overlays"] button[aria-pressed="true"]')
        return mode[0] if mode else None

    def overlay_boxes(self, page=None):
        """(kind classes, label, pressed) of the boxes drawn over the pages."""
        scope = f'[data-page="{page}"] ' if page else ""
        return [tuple(b) for b in self.d.execute_script(
            "return [...document.querySelectorAll(arguments[0])].map((b) =>"
            "  [b.className, b.getAttribute('aria-label'), b.getAttribute('aria-pressed')])", scope + "button.ov")]

    def selected_boxes(self):
        return [label for cls, label, pressed in self.overlay_boxes() if pressed == "true"]

    # -- the page's own checks ----------------------------------------------

    def axe(self, context="body", skip=()):
        """Serious and critical violations of an axe-core run over `context`."""
        if not self.d.execute_script("return !!window.axe"):
            with open(AXE, encoding="utf-8") as f:
                self.d.execute_script(f.read())
        result = json.loads(self.d.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.axe.run(document.querySelector(arguments[0]))"
            "  .then((r) => done(JSON.stringify({passes: r.passes.length, violations: r.violations})),"
            "        (e) => done(JSON.stringify({error: String(e)})));",
            context))
        if "error" in result:
            raise AssertionError(result["error"])
        # axe really looked: names, roles, colour contrast and more passed somewhere
        assert result["passes"] > 10, result["passes"]
        violations = result["violations"]
        return [f"{v['id']} ({v['impact']}): " + ", ".join(" ".join(n["target"]) for n in v["nodes"][:4])
                for v in violations if v["impact"] in ("serious", "critical") and v["id"] not in skip]
