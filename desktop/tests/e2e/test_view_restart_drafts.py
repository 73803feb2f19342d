"""Drafts and the user's place across a restart of the view, in the real
window: alt text typed in a figure card and a title typed in the metadata
form, not saved, and the reading-order section the user chose come back
when the page's web process is killed and the page is loaded again, and
the notice says so, naming only what the document holds. A metadata form
saved just before the end does not come back as a draft, and a panel's
drafts saved just before the end are not called lost.

The WebDriver session ends with the killed page, so the page that comes
back is read the way a screen reader reads it (AT-SPI)."""

import glob
import os
import signal
import unittest

from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.select import Select

from studio import Studio
from tarvik_driver import ANSWER, TarvikApp, click_still, wait_until

ALT = "Bar chart of enrolment by week"
TITLE = "CS 101 Syllabus (draft)"
SECTION = "s11"  # the sample's <Document>, the second section of its reading order
UNSAVED = "\u2022 Syllabus_Fall2026_Sample.pdf \u2014 Tarvik"
CLEAN = "Syllabus_Fall2026_Sample.pdf \u2014 Tarvik"
RESTARTED = "The Tarvik view stopped unexpectedly and was restarted."
SAVE_FIGURES = "Save Figure Changes & Re-Validate (1)"
SAVING_FIGURES = "Saving Figure Alt-Text & Artifact conversions\u2026"


def type_title(s, text):
    """Opens the metadata form and types `text` over its title, as a user
    does (select all, then type): every key reaches the page. (WebDriver's
    clear() sets the field's value in a way React's change tracking takes
    for no change, so the page keeps the old title and writes it back into
    the field at its next render, before or amid the typing.)"""
    s.click_button("Edit Metadata")
    title = s.one("#metadata-form input[type='text']")
    title.send_keys(Keys.CONTROL, "a")
    title.send_keys(text)
    wait_until(lambda: title.get_attribute("value") == text, ANSWER, "the title typed",
               explain=lambda: repr(title.get_attribute("value")))
    return title


def studio_with_alt_text(app):
    """The sample open, with ALT typed for its first figure in the Alt-Text tab."""
    s = Studio(app)
    s.open_sample()
    s.tab("alt-text")
    box = click_still(s.d, lambda: s.one('textarea[aria-label="Alternative text for Figure 1"]'), "the alt text field")
    box.send_keys(ALT)
    return s


def restarted_notice(app):
    """The page's accessibles once the page that came back shows its notice."""
    return wait_until(lambda: (lambda n: n if find(n, text=RESTARTED) else None)(app.page_accessibles()),
                      60, "the notice")


def find(nodes, role=None, name=None, text=None):
    """The accessibles with this role whose name starts with `name` and whose text holds `text`."""
    return [n for n in nodes
            if (role is None or n["role"] == role)
            and (name is None or (n["name"] or "").startswith(name))
            and (text is None or text in (n["text"] or "") or text in (n["name"] or ""))]


class DraftsAcrossARestart(unittest.TestCase):
    def kept(self, app):
        """The view the back end holds for the page, once no change of it is under way."""
        session = app.invoke("current_session")
        return None if session["viewIncomplete"] else session["view"]

    def test_typed_drafts_the_tab_and_the_section_come_back(self):
        with TarvikApp() as app:
            s = studio_with_alt_text(app)
            type_title(s, TITLE)
            s.tab("reading-order")
            Select(s.one('select[aria-label="Structure container section"]')).select_by_value(SECTION)

            # Handed over while the user works: the back end holds it all
            # before the page's process ends (which may happen at any moment).
            def held():
                view = self.kept(app)
                return (view and view["place"]["tab"] == "reading-order" and view["place"]["section"] == SECTION
                        and view["metadata"] and view["metadata"]["title"] == TITLE
                        and view["drafts"].get("alt-text", [{}])[0].get("altText") == ALT)
            wait_until(held, 30, "the back end to hold the view", explain=lambda: self.kept(app))

            app.mark_title("ended")
            app.kill_web_process()
            wait_until(lambda: app.title() == UNSAVED, 60, "the page to come back", explain=app.title)

            def page():
                nodes = app.page_accessibles()
                ok = (find(nodes, "page tab", "Reading Order") and "selected" in find(nodes, "page tab", "Reading Order")[0]["states"]
                      and find(nodes, "page tab", "Alt-Text", "Unsaved draft edits")
                      and find(nodes, "entry", "Title", TITLE)
                      and [n for n in find(nodes, "menu item", f"<Document> ({SECTION})") if "selected" in n["states"]]
                      and find(nodes, text="Your unsaved drafts in Alt-Text, Document Metadata are back."))
                return nodes if ok else None
            nodes = wait_until(page, 60, "the drafts, the tab and the section",
                               explain=lambda: [(n["role"], n["name"], n["text"], n["states"])
                                                for n in app.page_accessibles() if n["role"] != "section"][:80])
            notice = find(nodes, text="stopped unexpectedly")
            # The sample was not changed: the notice claims no changes or history.
            self.assertTrue(any((n["text"] or "").startswith(
                f"{RESTARTED} Your document is shown as it was. You are back on page 1 with the Reading Order tab "
                "open, in the section you had open.") for n in notice), notice)

            # The alt text itself, in its tab (Ctrl+5 opens the fifth tab).
            app.key("ctrl+5")
            wait_until(lambda: find(app.page_accessibles(), "entry", "Alternative text for Figure 1", ALT), 30,
                       "the alt text typed before the restart")

    def test_a_metadata_form_saved_just_before_the_end_is_not_a_draft(self):
        with TarvikApp() as app:
            s = Studio(app)
            s.open_sample()
            s.click_button("Edit Metadata")
            title = s.one("#metadata-form input[type='text']")
            opened = title.get_attribute("value")
            # The back end holds the form as it opened...
            wait_until(lambda: ((self.kept(app) or {}).get("metadata") or {}).get("title") == opened, 30,
                       "the back end to hold the open form", explain=lambda: self.kept(app))
            # ...when a title is typed and saved at once (Return), and the
            # page ends as soon as it has taken the save's reply (its form
            # closes then), before it can say anything more.
            web = app.web_process_pid()
            title.send_keys(Keys.CONTROL, "a")
            title.send_keys("Saved" + Keys.RETURN)
            app.driver.execute_async_script(  # (animation frames are rare in this window: a DOM observer)
                "const done = arguments[arguments.length - 1];"
                "const gone = () => !document.querySelector('#metadata-form');"
                "if (gone()) { done(); return; }"
                "const o = new MutationObserver(() => { if (gone()) { o.disconnect(); done(); } });"
                "o.observe(document.body, {subtree: true, childList: true});")
            os.kill(web, signal.SIGKILL)
            # (the page that comes back takes far longer than this to title the window)
            app.mark_title("ended")
            wait_until(lambda: app.title() == UNSAVED, 60, "the page to come back", explain=app.title)
            nodes = restarted_notice(app)

            # The saved form is not back, as a draft or at all...
            self.assertFalse(find(nodes, "entry", "Title"), "the saved form came back")
            self.assertTrue(find(nodes, "push button", "Edit Metadata"))
            # ...and the notice names the saved title as a change with its
            # undo history, no draft, nothing lost.
            notice = [n["text"] for n in find(nodes, text=RESTARTED)]
            self.assertEqual(notice, [f"{RESTARTED} Your document is shown as it was, with its changes and its undo "
                                      "history. You are back on page 1 with the Audit tab open."])

            # Undo goes straight to the document as opened: no question about drafts.
            app.key("ctrl+z")
            def asked():
                return "Unsaved Drafts in Other Panel" in [app.title(w) for w in app.windows()]
            wait_until(lambda: app.title() == CLEAN or asked(), 60, "the undo", explain=app.title)
            self.assertFalse(asked(), "the undo asked about drafts")
            self.assertEqual(app.title(), CLEAN)

    def test_panel_drafts_saved_just_before_the_end_are_not_called_lost(self):
        with TarvikApp() as app:
            s = studio_with_alt_text(app)
            wait_until(lambda: ((self.kept(app) or {}).get("drafts", {}).get("alt-text") or [{}])[0].get("altText") == ALT,
                       30, "the back end to hold the alt text typed", explain=lambda: self.kept(app))

            # Save, and stop the page as soon as it shows the save under way
            # (it has asked for it then): the change is made without it, and
            # the page ends before it hears the reply.
            web = app.web_process_pid()
            save = s.button(SAVE_FIGURES)
            wait_until(save.is_enabled, 30, "the save to be offered")
            app.driver.execute_async_script(
                "const [busyText, save, done] = arguments;"
                "const busy = () => document.body.textContent.includes(busyText);"
                "const o = new MutationObserver(() => { if (busy()) { o.disconnect(); done(); } });"
                "o.observe(document.body, {subtree: true, childList: true, characterData: true});"
                "save.click();",
                SAVING_FIGURES, save)
            os.kill(web, signal.SIGSTOP)
            try:
                # a document with changes not yet exported has its journal on disk
                wait_until(lambda: glob.glob(os.path.join(app.env["TMPDIR"], "tarvik-session-*", "recoverable.json")),
                           60, "the save to be made")
            finally:
                os.kill(web, signal.SIGKILL)
            app.mark_title("ended")
            wait_until(lambda: app.title() == UNSAVED, 60, "the page to come back", explain=app.title)
            nodes = restarted_notice(app)

            # The saved alt text is a change with its undo history, no draft, nothing lost.
            notice = [n["text"] for n in find(nodes, text=RESTARTED)]
            self.assertEqual(notice, [f"{RESTARTED} Your document is shown as it was, with its changes and its undo "
                                      "history. You are back on page 1 with the Alt-Text tab open."])
            self.assertFalse(find(nodes, "page tab", "Alt-Text", "Unsaved draft edits"))
            wait_until(lambda: find(app.page_accessibles(), "entry", "Alternative text for Figure 1", ALT), 30,
                       "the alt text saved before the end")


if __name__ == "__main__":
    unittest.main()
