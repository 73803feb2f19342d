"""Drafts and the user's place across a restart of the view, in the real
window: alt text typed in a figure card and a title typed in the metadata
form, not saved, and the reading-order section the user chose come back
when the page's web process is killed and the page is loaded again, and
the notice says so.

The WebDriver session ends with the killed page, so the page that comes
back is read the way a screen reader reads it (AT-SPI)."""

import unittest

from selenium.webdriver.support.select import Select

from studio import Studio
from tarvik_driver import TarvikApp, wait_until

ALT = "Bar chart of enrolment by week"
TITLE = "CS 101 Syllabus (draft)"
SECTION = "s11"  # the sample's <Document>, the second section of its reading order
UNSAVED = "\u2022 Syllabus_Fall2026_Sample.pdf \u2014 Tarvik"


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
            s = Studio(app)
            s.open_sample()
            s.tab("alt-text")
            box = s.one('textarea[aria-label="Alternative text for Figure 1"]')
            box.click()
            box.send_keys(ALT)
            s.click_button("Edit Metadata")
            title = s.one("#metadata-form input[type='text']")
            # The field is React's: a clear() it has not heard of yet can be
            # undone by its next render, so clear until the field stays empty.
            def cleared():
                title.clear()
                return title.get_attribute("value") == ""
            wait_until(cleared, 10, "the title field to clear")
            title.send_keys(TITLE)
            wait_until(lambda: title.get_attribute("value") == TITLE, 10, "the title typed")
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
            self.assertTrue(any("You are back on page 1 with the Reading Order tab open, in the section you had open."
                                in (n["text"] or "") for n in notice), notice)

            # The alt text itself, in its tab (Ctrl+5 opens the fifth tab).
            app.key("ctrl+5")
            wait_until(lambda: find(app.page_accessibles(), "entry", "Alternative text for Figure 1", ALT), 30,
                       "the alt text typed before the restart")


if __name__ == "__main__":
    unittest.main()
