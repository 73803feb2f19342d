"""A stopped view and the drafts its page held, in the real window: alt
text typed and not saved, then the page's web process ended three times
(the view is left stopped, no page can ask or title the window). Closing
the window asks first, naming the drafts, as the page asks while it runs;
the shell titles the window after the document, marked unsaved, and an
export answered while the view is stopped leaves the mark, since the drafts
are still held (a restart brings them back).

The WebDriver session ends with the first killed page; after that the
window is read from outside: its title, its windows, its keys, and what its
native messages say (AT-SPI)."""

import os
import time
import unittest

from tarvik_driver import TarvikApp, wait_until
from test_shell_recovery import message_texts
from test_view_restart_drafts import ALT, UNSAVED, studio_with_alt_text

CLOSE_QUESTION = "Unexported Remediation Changes"
DRAFTS_QUESTION = "You have unsaved draft edits in Alt-Text. Close Tarvik and discard them?"


class StoppedViewWithDrafts(unittest.TestCase):

    def hold_alt_text(self, app):
        """The sample open with ALT typed for its first figure, not saved,
        once the back end holds it (the page hands its view over a moment
        after it changes) and the title marks it."""
        studio_with_alt_text(app)

        def held():
            session = app.invoke("current_session")
            view = session["view"] or {}
            return (not session["viewIncomplete"]
                    and (view.get("drafts", {}).get("alt-text") or [{}])[0].get("altText") == ALT)
        wait_until(held, 60, "the back end to hold the alt text typed",
                   explain=lambda: app.invoke("current_session")["view"])
        wait_until(lambda: app.title() == UNSAVED, 60, "the title's mark", explain=app.title)

    def stop_view(self, app):
        """Ends the page's web process until the view is left stopped (three
        ends within a minute), and dismisses the message that says so. Each
        end waits for the page that replaced the one before to title the
        window with its drafts: WebKit ends the whole program when a web process dies while
        it starts, and one whose page runs has long started. (A machine so
        busy that a page takes half a minute to come back lets an end fall
        out of the minute: the next one counts then.) The page's drafts are
        held by the back end all along."""
        for _ in range(10):
            app.mark_title("ended")
            before = set(app.windows())
            app.kill_web_process()

            def next_step():
                for wid in set(app.windows()) - before:
                    if app.title(wid) == "Tarvik View Stopped":
                        return wid
                # The page that came back has started once it titles the window with
                # its drafts (the shell titles it so too when the view stops, before
                # its message shows, but then no web process runs).
                return "restarted" if app.title() == UNSAVED and app.web_process_pid() else None
            step = wait_until(next_step, 120, "the page to come back or the view to stop", explain=app.title)
            if step != "restarted":
                time.sleep(0.5)
                app.key("Escape", window=step)
                wait_until(lambda: step not in app.windows(), 30, "the message to go")
                self.assertIsNone(app.web_process_pid())
                return
        self.fail("the view was restarted after every end")

    def test_closing_a_stopped_view_with_a_draft_held_asks_first(self):
        with TarvikApp() as app:
            self.hold_alt_text(app)
            self.stop_view(app)

            # Ctrl+W asks, naming the draft (nothing was changed or exported);
            # Cancel is the default and keeps the program with the draft.
            question = app.new_window(lambda: app.key("ctrl+w"), CLOSE_QUESTION, timeout=60)
            self.assertIn(DRAFTS_QUESTION, sum(message_texts(app), []))
            time.sleep(0.5)
            app.key("Return", window=question)
            wait_until(lambda: question not in app.windows(), 30, "the question to go")
            time.sleep(1)
            self.assertIn(app.window_id(), app.windows())

            # Asked again, OK closes, and the session folder goes too.
            question = app.new_window(lambda: app.key("ctrl+w"), CLOSE_QUESTION, timeout=60)
            time.sleep(0.5)
            app.key("alt+o", window=question)
            app.wait_exit(60)
            self.assertFalse([s for s in os.listdir(app.env["TMPDIR"]) if s.startswith("tarvik-session-")])

    def test_an_export_answered_while_stopped_keeps_the_mark_of_a_draft_held(self):
        with TarvikApp() as app:
            self.hold_alt_text(app)
            dialog = app.new_window(lambda: app.key("ctrl+s"), "Save", timeout=60)
            self.stop_view(app)
            # No page titles the window now (the one that ended last may have
            # gone before it did): the shell does, after the document, marked.
            self.assertEqual(app.title(), UNSAVED)

            # The export the page asked for is written by the shell; the
            # draft is not in it, and the title keeps its mark (the shell
            # retitles the window before it shows the notice).
            notice = app.new_window(lambda: app.accept_file_chooser(dialog), "Export Fixed PDF", timeout=60)
            said = [text for texts in message_texts(app) for text in texts if "fixed PDF" in text]
            self.assertEqual(len(said), 1, message_texts(app))
            self.assertTrue(said[0].startswith("Tarvik exported the fixed PDF to: "), said)
            out = said[0][len("Tarvik exported the fixed PDF to: "):].split(". The Tarvik view")[0]
            self.assertTrue(os.path.isfile(out), said)
            self.assertEqual(app.title(), UNSAVED)
            app.key("Return", window=notice)
            wait_until(lambda: notice not in app.windows(), 30, "the notice to go")
            time.sleep(1)
            self.assertEqual(app.title(), UNSAVED)

            # The page the restart brings shows the draft again: still unsaved.
            app.mark_title("stopped")
            app.key("Return")  # the stopped page's Restart View has the focus
            wait_until(lambda: app.title() == UNSAVED, 120, "the restarted view with the draft", explain=app.title)


if __name__ == "__main__":
    unittest.main()
