"""The page's web process ending in the real window: the page comes back with
the open document at its revision, undo and export as they were; a process
that keeps ending is left stopped with a native message, the menus still
work, and closing with unexported changes asks natively.

A WebDriver session ends with its page, so after the first end the window is
read from outside: its title, its windows, its keys."""

import os
import shutil
import tempfile
import time
import unittest

from tarvik_driver import TarvikApp, wait_until

FIXTURE = os.path.join(os.path.dirname(__file__), "..", "fixtures", "render", "blank.pdf")
CLEAN, UNSAVED = "a.pdf \u2014 Tarvik", "\u2022 a.pdf \u2014 Tarvik"


class WebProcessEnd(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tarvik-recovery-")
        self.pdf = os.path.join(self.work, "a.pdf")
        shutil.copy(FIXTURE, self.pdf)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def open_and_edit(self, app):
        wait_until(lambda: app.title() == CLEAN, 120, "the document")
        metadata = {"language": "en-US", "displayDocTitle": True, "flavour": "ua1"}
        app.invoke("update_metadata", {"title": "One", **metadata})

    def wait_title(self, app, title, what):
        wait_until(lambda: app.title() == title, 60, f"{what} (title {app.title()!r})")

    def end_and_come_back(self, app, title):
        """Ends the web process and waits for the page that replaces it to
        title the window (only then may its process end again: WebKit ends
        the whole program when a web process dies while it is being started)."""
        app.mark_title("ended")
        ended = app.kill_web_process()
        self.wait_title(app, title, "the page to come back")
        self.assertNotIn(app.web_process_pid(), (None, ended))

    def test_the_page_comes_back_with_the_document_at_its_revision(self):
        with TarvikApp(args=[self.pdf]) as app:
            # Revision 2, exported at revision 1: changed straight through the
            # back end, so only a page that asks it can show them.
            self.open_and_edit(app)
            app.invoke("export_pdf", {"destPath": os.path.join(self.work, "out.pdf")})
            app.invoke("update_metadata", {"title": "Two", "language": "en-US", "displayDocTitle": True,
                                           "flavour": "ua1"})
            # The page that replaces it titles the window after the document
            # it found: revision 2 is not the export.
            self.end_and_come_back(app, UNSAVED)
            # Undo and redo by keyboard, as they were: revision 1 is the
            # export, revision 0 is not, and redo comes back to 1.
            for keys, title in (("ctrl+z", CLEAN), ("ctrl+z", UNSAVED), ("ctrl+shift+z", CLEAN)):
                app.key(keys)
                self.wait_title(app, title, keys)

    def test_a_view_that_keeps_ending_stays_stopped_and_closing_asks(self):
        with TarvikApp(args=[self.pdf]) as app:
            self.open_and_edit(app)
            # The third end within a minute is not restarted: a native message
            # says so and offers a restart, which comes back with the document.
            self.end_and_come_back(app, UNSAVED)
            self.end_and_come_back(app, UNSAVED)
            stopped = app.new_window(app.kill_web_process, "Tarvik View Stopped")
            time.sleep(1)
            self.assertIsNone(app.web_process_pid())
            app.mark_title("stopped")
            app.key("alt+r", window=stopped)
            self.wait_title(app, UNSAVED, "the restarted view")

            # Ended three times again: this time it is left stopped.
            self.end_and_come_back(app, UNSAVED)
            self.end_and_come_back(app, UNSAVED)
            stopped = app.new_window(app.kill_web_process, "Tarvik View Stopped")
            time.sleep(0.5)
            app.key("Escape", window=stopped)
            wait_until(lambda: stopped not in app.windows(), 10, "the message to go")
            time.sleep(1)
            self.assertIsNone(app.web_process_pid())

            # The menus still draw and work: File's last item closes the window,
            # which asks first (the page is gone; the back end knows what was
            # not exported). Cancel is the default and keeps the program.
            before = set(app.windows())
            app.key("F10")
            menu = wait_until(lambda: list(set(app.windows()) - before), 10, "the File menu")[0]
            time.sleep(0.5)
            self.assertGreater(app.window_colours(menu), 8, "the menu is drawn blank")
            question = app.new_window(lambda: app.key("Up", "Return", focus=False), "Unexported Remediation Changes")
            time.sleep(0.5)
            app.key("Return", window=question)
            wait_until(lambda: question not in app.windows(), 10, "the question to go")
            time.sleep(1)
            self.assertIn(app.window_id(), app.windows())
            self.assertEqual(app.title(), UNSAVED)

            # Ctrl+W asks the same; OK closes, and the session folder goes too.
            question = app.new_window(lambda: app.key("ctrl+w"), "Unexported Remediation Changes")
            time.sleep(0.5)
            app.key("alt+o", window=question)
            app.wait_exit(30)
            self.assertFalse([s for s in os.listdir(app.env["TMPDIR"]) if s.startswith("tarvik-session-")])

    def test_without_unexported_changes_the_window_closes_at_once(self):
        with TarvikApp(args=[self.pdf]) as app:
            wait_until(lambda: app.title() == CLEAN, 120, "the document")
            self.end_and_come_back(app, CLEAN)
            self.end_and_come_back(app, CLEAN)
            stopped = app.new_window(app.kill_web_process, "Tarvik View Stopped")
            app.key("Escape", window=stopped)
            wait_until(lambda: stopped not in app.windows(), 10, "the message to go")
            app.key("ctrl+w")
            app.wait_exit(30)


if __name__ == "__main__":
    unittest.main()
