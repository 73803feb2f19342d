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

from selenium.webdriver.common.by import By

from tarvik_driver import wait_until

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
CORPUS = os.path.join(ROOT, "qa", "corpus", "verapdf-corpus")
AXE = os.path.join(ROOT, "ui", "node_modules", "axe-core", "axe.min.js")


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
        return wait_until(lambda: (self.css(selector) or [None])[0], timeout, selector)

    def button(self, name, within=None, timeout=30):
        """The enabled or disabled button whose text or aria-label is `name`."""
        root = within or self.d
        q = (f'.//button[normalize-space(.)={xpath_text(name)} or @aria-label={xpath_text(name)}]')
        return wait_until(lambda: (root.find_elements(By.XPATH, q) or [None])[0], timeout, f'button "{name}"')

    def click_button(self, name, within=None, timeout=30):
        b = self.button(name, within, timeout)
        wait_until(lambda: b.is_enabled(), timeout, f'button "{name}" enabled')
        b.click()
        return b

    def text_of(self, selector):
        return [e.text for e in self.css(selector)]

    # -- the studio ---------------------------------------------------------

    def busy(self):
        return bool(self.css(".strip-busy"))

    def error_text(self):
        e = self.css(".strip-error .strip-text")
        return e[0].text if e else None

    def success_text(self):
        e = self.css(".strip-success .strip-text")
        return e[0].text if e else None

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
        h = self.css(".workspace h1")
        return h[0].get_attribute("textContent").strip() if h else None

    def open(self, path, timeout=120):
        """Opens `path` through the open dialog (answered by the test stand-in)."""
        self.wait_idle()
        unsaved = bool(self.css(".topbar .unsaved"))
        self.app.queue_dialog_answer(path)
        if unsaved:
            self.app.queue_dialog_answer(True)
        self.operation(lambda: self.d.find_element(By.CSS_SELECTOR, 'button[title="Open PDF (Cmd/Ctrl+O)"]').click(),
                       timeout)
        name = os.path.basename(path)
        assert self.error_text() is None, self.error_text()
        assert self.document_name() == name, self.document_name()

    def open_sample(self, timeout=120):
        self.operation(lambda: self.click_button("Open Sample Syllabus"), timeout)
        self.one('[role=tablist][aria-label="Inspector views"]')

    def tab(self, label):
        t = self.one(f'#insp-tab-{label}')
        t.click()
        wait_until(lambda: t.get_attribute("aria-selected") == "true", 10, f"tab {label}")
        return t

    def active_tab(self):
        t = self.css('.insp-tab[aria-selected="true"]')
        return t[0].get_attribute("id").removeprefix("insp-tab-") if t else None

    def panel(self):
        return self.one("#insp-tabpanel")

    def matterhorn_codes(self):
        """The Matterhorn codes of the cards the audit panel shows."""
        self.tab("audit")
        return [t.removeprefix("Matterhorn ") for t in self.text_of(".issue-card .issue-labels .label")
                if t.startswith("Matterhorn ")]

    def issue_card(self, matterhorn):
        self.tab("audit")
        for card in self.css(".issue-card"):
            if f"Matterhorn {matterhorn}" in card.text:
                return card
        raise AssertionError(f"no audit card for Matterhorn {matterhorn}")

    def overlay_mode(self):
        b = self.css('[aria-label="Canvas visual overlays"] button[aria-pressed="true"]')
        return b[0].text if b else None

    def overlay_boxes(self, page=None):
        """(kind classes, label, pressed) of the boxes drawn over the pages."""
        scope = f'[data-page="{page}"] ' if page else ""
        return [(b.get_attribute("class"), b.get_attribute("aria-label"), b.get_attribute("aria-pressed"))
                for b in self.css(scope + "button.ov")]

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
