"""The page's web process ending in the real window: the page comes back with
the open document at its revision, undo and export as they were; a process
that keeps ending is left stopped with a native message and a native page in
its place that restarts it, the menu's commands that need the page say so
(and wait for a page that is coming back),
closing with unexported changes asks natively, and a file dialog left open
across a restart still does what the user answered.

A WebDriver session ends with its page, so after the first end the window is
read from outside: its title, its windows, its keys."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from tarvik_driver import TarvikApp, wait_until

FIXTURE = os.path.join(os.path.dirname(__file__), "..", "fixtures", "render", "blank.pdf")
CLEAN, UNSAVED = "a.pdf \u2014 Tarvik", "\u2022 a.pdf \u2014 Tarvik"


METADATA = {"language": "en-US", "displayDocTitle": True, "flavour": "ua1"}
RECOVER = "Recover Unexported Changes"

# The texts of the labels in each of the program's windows other than window
# "main" (a frame), as a screen reader reads them (AT-SPI). A message's
# accessible name is its kind ("Information", "Error"), not its title.
_MESSAGE_TEXTS = r"""
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

def labels(a, out, depth=0):
    if a is None or depth > 40:
        return out
    if a.get_role() == Atspi.Role.LABEL and a.get_name():
        out.append(a.get_name())
    for i in range(a.get_child_count()):
        labels(a.get_child_at_index(i), out, depth + 1)
    return out

found = []
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_process_id() == int(sys.argv[1]):
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is not None and window.get_role() != Atspi.Role.FRAME:
                found.append(labels(window, []))
print(json.dumps(found))
"""


def message_texts(app):
    """What the program's native messages say (their labels), one list per message."""
    r = subprocess.run(["/usr/bin/python3", "-c", _MESSAGE_TEXTS, str(app.pid)], env=app.env,
                       capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise RuntimeError(f"the messages could not be read through AT-SPI: {r.stderr.strip()[-2000:]}")
    return json.loads(r.stdout)


class OneDocument:
    """A test's own folder with a.pdf in it (a mixin of the window tests
    about the page's web process ending)."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tarvik-recovery-")
        self.pdf = os.path.join(self.work, "a.pdf")
        shutil.copy(FIXTURE, self.pdf)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def open_and_edit(self, app):
        wait_until(lambda: app.title() == CLEAN, 120, "the document")
        app.invoke("update_metadata", {"title": "One", **METADATA})

    def edit_past_the_export(self, app):
        """Revision 2, exported at revision 1 (changed straight through the
        back end): only the history brought back whole tells the two apart
        by their titles."""
        self.open_and_edit(app)
        app.invoke("export_pdf", {"destPath": os.path.join(self.work, "out.pdf")})
        app.invoke("update_metadata", {"title": "Two", **METADATA})

    def check_history(self, app):
        """Undo and redo by keyboard, as they were after edit_past_the_export:
        revision 1 is the export, revision 0 is not, and redo comes back to 1."""
        for keys, title in (("ctrl+z", CLEAN), ("ctrl+z", UNSAVED), ("ctrl+shift+z", CLEAN)):
            app.key(keys)
            self.wait_title(app, title, keys)

    def sessions(self, app):
        """The session folders in the test's temporary folder."""
        return sorted(s for s in os.listdir(app.env["TMPDIR"]) if s.startswith("tarvik-session-"))

    def recover(self, app):
        """Starts the program again after `app` ended: the question about the
        work it left comes, and the document comes back with its history
        (check_history). Answers the program started."""
        again = app.relaunch()
        question = again.shown_window(RECOVER, 60)
        again._main_window = again.shown_window("Tarvik", 10)
        again.key("alt+r", window=question)
        self.wait_title(again, UNSAVED, "the recovered document")
        self.check_history(again)
        return again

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

    def stop_view(self, app, title):
        """Ends the web process three times within a minute; answers the
        message that says the view is stopped."""
        self.end_and_come_back(app, title)
        self.end_and_come_back(app, title)
        return app.new_window(app.kill_web_process, "Tarvik View Stopped")


class WebProcessEnd(OneDocument, unittest.TestCase):

    def test_the_page_comes_back_with_the_document_at_its_revision(self):
        with TarvikApp(args=[self.pdf]) as app:
            # Changed straight through the back end, so only a page that asks
            # it can show the changes.
            self.edit_past_the_export(app)
            # The page that replaces it titles the window after the document
            # it found: revision 2 is not the export.
            self.end_and_come_back(app, UNSAVED)
            self.check_history(app)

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
            # Ctrl+W then asks the same; OK closes, and the session folder goes too.
            self.close_after_a_question_left(app, lambda: app.key("Up", "Return", focus=False),
                                             lambda question: app.key("Return", window=question))
            self.assertFalse([s for s in os.listdir(app.env["TMPDIR"]) if s.startswith("tarvik-session-")])

    def close_after_a_question_left(self, app, ask, leave):
        """`ask()` brings the question before a close, which `leave(question)`
        leaves without an OK: the window stays with the work. Ctrl+W then asks
        the same, and OK closes."""
        question = app.new_window(ask, "Unexported Remediation Changes")
        time.sleep(0.5)
        leave(question)
        wait_until(lambda: question not in app.windows(), 10, "the question to go")
        time.sleep(1)
        self.assertIn(app.window_id(), app.windows())
        self.assertEqual(app.title(), UNSAVED)
        question = app.new_window(lambda: app.key("ctrl+w"), "Unexported Remediation Changes")
        time.sleep(0.5)
        app.key("alt+o", window=question)
        app.wait_exit(30)

    def test_a_message_destroyed_by_another_program_is_one_not_answered(self):
        # Another program destroys the shell's messages (xdotool windowclose):
        # the view's message as if dismissed (the next command that needs the
        # page says so again), the close question as if cancelled (the window
        # stays with the work, and asks again).
        with TarvikApp(args=[self.pdf]) as app:
            self.open_and_edit(app)
            stopped = self.stop_view(app, UNSAVED)
            app._run(["xdotool", "windowclose", stopped], 10, check=True)
            wait_until(lambda: stopped not in app.windows(), 10, "the message to go")
            note = app.new_window(lambda: app.key("ctrl+o"), "Tarvik View Stopped")
            time.sleep(0.3)
            app.key("alt+n", window=note)
            wait_until(lambda: note not in app.windows(), 10, "the note to go")

            self.close_after_a_question_left(
                app, lambda: app.key("ctrl+w"),
                lambda question: app._run(["xdotool", "windowclose", question], 10, check=True))

    def test_a_stopped_view_shows_a_way_back(self):
        with TarvikApp(args=[self.pdf]) as app:
            wait_until(lambda: app.title() == CLEAN, 120, "the document")
            stopped = self.stop_view(app, CLEAN)
            app.key("Escape", window=stopped)
            wait_until(lambda: stopped not in app.windows(), 10, "the message to go")
            # Not a blank window: a native page stands in the view's place.
            time.sleep(0.5)
            self.assertGreater(app.window_colours(app.window_id(), below=60), 8, "the stopped view is drawn blank")

            # The menu's commands that need the page say so and offer the
            # restart; "Not Now" leaves things as they are.
            for keys in ("ctrl+o", "ctrl+s", "ctrl+shift+o", "ctrl+z"):
                with self.subTest(keys=keys):
                    note = app.new_window(lambda: app.key(keys), "Tarvik View Stopped")
                    time.sleep(0.3)
                    app.key("alt+n", window=note)
                    wait_until(lambda: note not in app.windows(), 10, "the note to go")
            self.assertIsNone(app.web_process_pid())

            # Restart from the note: the page comes back.
            app.mark_title("stopped")
            note = app.new_window(lambda: app.key("ctrl+o"), "Tarvik View Stopped")
            time.sleep(0.3)
            app.key("alt+r", window=note)
            self.wait_title(app, CLEAN, "the view restarted from the note")

            # Stopped again, restarted from the page in its place (its button
            # has the focus).
            stopped = self.stop_view(app, CLEAN)
            app.key("Escape", window=stopped)
            wait_until(lambda: stopped not in app.windows(), 10, "the message to go")
            app.mark_title("stopped again")
            app.key("Return")
            self.wait_title(app, CLEAN, "the view restarted from its page")
            self.assertIsNotNone(app.web_process_pid())

    def test_an_export_confirmed_across_a_restart_is_written(self):
        with TarvikApp(args=[self.pdf]) as app:
            self.open_and_edit(app)
            self.end_and_come_back(app, UNSAVED)  # a page that knows of the change
            dialog = app.new_window(lambda: app.key("ctrl+s"), "Save")
            # The page that asked goes; another takes its place meanwhile.
            self.end_and_come_back(app, UNSAVED)
            time.sleep(0.5)
            notice = app.new_window(lambda: app.key("Return", window=dialog), "Export Fixed PDF")
            out = os.path.join(self.work, "a_PDFUA_Fixed.pdf")
            self.assertTrue(os.path.isfile(out), os.listdir(self.work))
            with open(out, "rb") as f:
                self.assertEqual(f.read(5), b"%PDF-")
            # The page that stands in its place counts it as exported.
            self.wait_title(app, CLEAN, "the export to count")
            app.key("Return", window=notice)
            wait_until(lambda: notice not in app.windows(), 10, "the notice to go")

    def test_an_export_answered_while_the_view_is_stopped_says_so(self):
        with TarvikApp(args=[self.pdf]) as app:
            self.open_and_edit(app)
            self.end_and_come_back(app, UNSAVED)  # a page that knows of the change
            dialog = app.new_window(lambda: app.key("ctrl+s"), "Save")
            # The page that asked goes, and the view keeps ending: it is
            # stopped, nothing stands in the page's place.
            self.end_and_come_back(app, UNSAVED)
            stopped = app.new_window(app.kill_web_process, "Tarvik View Stopped")
            app.key("Escape", window=stopped)
            wait_until(lambda: stopped not in app.windows(), 10, "the message to go")

            notice = app.new_window(lambda: app.accept_file_chooser(dialog), "Export Fixed PDF")
            out = os.path.join(self.work, "a_PDFUA_Fixed.pdf")
            self.assertTrue(os.path.isfile(out), os.listdir(self.work))
            # It says what happened: exported, and the view is still stopped.
            said = [text for texts in message_texts(app) for text in texts if "fixed PDF" in text]
            self.assertEqual(len(said), 1, message_texts(app))
            self.assertTrue(said[0].startswith(f"Tarvik exported the fixed PDF to: {out}."), said)
            self.assertIn("is still stopped", said[0])
            self.assertNotIn("restarted", said[0])
            # The title drops its mark of unexported changes at once, with no page to do it.
            self.wait_title(app, CLEAN, "the export to count")
            self.assertIsNone(app.web_process_pid())
            app.key("Return", window=notice)
            wait_until(lambda: notice not in app.windows(), 10, "the notice to go")

            # The page the restart brings counts the export too.
            app.mark_title("stopped")
            app.key("Return")  # the stopped page's Restart View has the focus
            self.wait_title(app, CLEAN, "the restarted view")

    def test_a_pdf_handed_over_while_the_view_is_stopped_waits_for_its_restart(self):
        chosen, launched = os.path.join(self.work, "b.pdf"), os.path.join(self.work, "c.pdf")
        for pdf in (chosen, launched):
            shutil.copy(FIXTURE, pdf)
        with TarvikApp(args=[self.pdf]) as app:
            wait_until(lambda: app.title() == CLEAN, 120, "the document")
            dialog = app.new_window(lambda: app.key("ctrl+o"), "Open")
            stopped = self.stop_view(app, CLEAN)
            app.key("Escape", window=stopped)
            wait_until(lambda: stopped not in app.windows(), 10, "the message to go")

            # Chosen in the Open dialog the page left: the user is told it
            # waits for the view's restart.
            note = app.new_window(lambda: app.choose_in_file_chooser(dialog, chosen), "Tarvik View Stopped")
            self.assertIn(["b.pdf opens when the view restarts",
                           "The Tarvik view is stopped, so b.pdf waits until you restart the view. The open document "
                           "and its changes are kept; if it has changes not exported or drafts not saved, Tarvik asks "
                           "before b.pdf replaces it."], message_texts(app))
            app.key("alt+n", window=note)
            wait_until(lambda: note not in app.windows(), 10, "the note to go")
            self.assertIsNone(app.web_process_pid())

            # Handed over by a second start: the same, and the restart opens it.
            note = app.new_window(lambda: app.launch(["c.pdf"], cwd=self.work), "Tarvik View Stopped")
            self.assertIn("c.pdf opens when the view restarts", sum(message_texts(app), []))
            app.mark_title("stopped")
            app.key("alt+r", window=note)
            self.wait_title(app, "c.pdf \u2014 Tarvik", "the PDF handed over last")

    def test_a_pdf_chosen_across_a_restart_is_opened(self):
        other = os.path.join(self.work, "b.pdf")
        shutil.copy(FIXTURE, other)
        with TarvikApp(args=[self.pdf]) as app:
            wait_until(lambda: app.title() == CLEAN, 120, "the document")
            dialog = app.new_window(lambda: app.key("ctrl+o"), "Open")
            self.end_and_come_back(app, CLEAN)
            time.sleep(0.5)
            app.choose_in_file_chooser(dialog, other)
            self.wait_title(app, "b.pdf \u2014 Tarvik", "the chosen PDF")

    def test_a_menu_command_given_while_the_page_comes_back_is_done_by_it(self):
        with TarvikApp(args=[self.pdf]) as app:
            wait_until(lambda: app.title() == CLEAN, 120, "the document")

            def end_then_open():
                app.kill_web_process()
                time.sleep(0.2)  # the shell hears of the end
                app.key("ctrl+o")  # no page listens yet
            dialog = app.new_window(end_then_open, "Open", timeout=60)
            app.key("Escape", window=dialog)
            wait_until(lambda: dialog not in app.windows(), 10, "the dialog to go")
            self.assertEqual(app.title(), CLEAN)
            self.assertIsNotNone(app.web_process_pid())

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
