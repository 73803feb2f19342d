"""The program ended without a close the user answered: by a termination
signal (a log-out or shut-down, a closed terminal, Ctrl+C), or by another
program destroying its window (xdotool windowclose, an X client's
DestroyWindow). It ends at once without asking, and cleanly, so changes not
yet exported stay on disk as after an abort, and the next start offers them
back with their undo history; a session with nothing to lose leaves nothing
behind and the next start asks nothing."""

import os
import signal
import unittest

from tarvik_driver import TarvikApp, wait_until
from test_shell_recovery import CLEAN, METADATA, RECOVER, UNSAVED, OneDocument


class EndUnasked(OneDocument, unittest.TestCase):
    def end_by(self, app, sig):
        """Sends `sig` to the program and waits for its end."""
        os.kill(app.pid, sig)
        app.wait_exit(30)

    def test_unexported_changes_are_offered_back_after_the_signal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name), TarvikApp(args=[self.pdf]) as app:
                self.edit_past_the_export(app)
                self.end_by(app, sig)
                self.assertEqual(len(self.sessions(app)), 1, "the session folder was not kept")
                again = self.recover(app)
                # Recovered, its old folder has gone. Back at the exported
                # revision there is nothing to lose: a second signal leaves
                # nothing behind, and the next start asks nothing.
                self.assertEqual(len(self.sessions(app)), 1)
                self.end_by(again, sig)
                self.assertEqual(self.sessions(app), [])
                third = app.relaunch([self.pdf])
                self.wait_title(third, CLEAN, "the document, without a question")
                self.assertEqual(len(third.windows()), 1)

    def test_a_window_destroyed_by_another_program_keeps_the_work(self):
        # With the page up (its frames drawn into the window that goes) and
        # with the view stopped (its web process ended three times, the
        # message dismissed): either way nobody answered a close.
        for view in ("up", "stopped"):
            with self.subTest(view=view), TarvikApp(args=[self.pdf]) as app:
                self.edit_past_the_export(app)
                if view == "stopped":
                    stopped = self.stop_view(app, UNSAVED)
                    app.key("Escape", window=stopped)
                    wait_until(lambda: stopped not in app.windows(), 10, "the message to go")
                app._run(["xdotool", "windowclose", app.window_id()], 10, check=True)
                app.wait_exit(30)
                self.assertEqual(app.exit_status(), 0, "the program did not end cleanly")
                self.assertEqual(len(self.sessions(app)), 1, "the session folder was not kept")
                self.recover(app)

    def test_the_question_destroyed_by_another_program_keeps_the_work(self):
        # The question at start goes without an answer (xdotool windowclose):
        # the page loads, and the work is offered again at the next start.
        with TarvikApp(args=[self.pdf]) as app:
            self.edit_past_the_export(app)
            self.end_by(app, signal.SIGTERM)
            again = app.relaunch()
            question = again.shown_window(RECOVER, 60)
            self.assertIsNone(again.web_process_pid(), "the page loaded before the answer")
            again._run(["xdotool", "windowclose", question], 10, check=True)
            wait_until(again.web_process_pid, 60, "the page to load")
            self.end_by(again, signal.SIGTERM)
            self.assertEqual(len(self.sessions(app)), 1, self.sessions(app))
            self.recover(app)

    def test_a_session_with_nothing_to_lose_leaves_nothing(self):
        cases = (
            ("opened", signal.SIGTERM, False),
            ("edited, then exported", signal.SIGINT, True),
        )
        for what, sig, edit in cases:
            with self.subTest(what), TarvikApp(args=[self.pdf]) as app:
                self.wait_title(app, CLEAN, "the document")
                if edit:
                    app.invoke("update_metadata", {"title": "One", **METADATA})
                    app.invoke("export_pdf", {"destPath": os.path.join(self.work, "out.pdf")})
                self.assertEqual(len(self.sessions(app)), 1)
                self.end_by(app, sig)
                self.assertEqual(self.sessions(app), [])
                again = app.relaunch([self.pdf])
                self.wait_title(again, CLEAN, "the document, without a question")
                self.assertEqual(len(again.windows()), 1)


if __name__ == "__main__":
    unittest.main()
