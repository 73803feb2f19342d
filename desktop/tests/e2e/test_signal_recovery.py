"""The program ended by a termination signal (a log-out or shut-down, a closed
terminal, Ctrl+C): it ends at once without asking, so changes not yet
exported stay on disk as after an abort, and the next start offers them back
with their undo history; a session with nothing to lose leaves nothing
behind and the next start asks nothing."""

import os
import shutil
import signal
import tempfile
import unittest

from tarvik_driver import TarvikApp, wait_until

FIXTURE = os.path.join(os.path.dirname(__file__), "..", "fixtures", "render", "blank.pdf")
CLEAN, UNSAVED = "a.pdf \u2014 Tarvik", "\u2022 a.pdf \u2014 Tarvik"
METADATA = {"language": "en-US", "displayDocTitle": True, "flavour": "ua1"}
RECOVER = "Recover Unexported Changes"


class EndBySignal(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tarvik-signal-")
        self.pdf = os.path.join(self.work, "a.pdf")
        shutil.copy(FIXTURE, self.pdf)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def wait_title(self, app, title, what):
        wait_until(lambda: app.title() == title, 60, f"{what} (title {app.title()!r})")

    def sessions(self, app):
        return sorted(s for s in os.listdir(app.env["TMPDIR"]) if s.startswith("tarvik-session-"))

    def end_by(self, app, sig):
        """Sends `sig` to the program and waits for its end."""
        os.kill(app.pid, sig)
        app.wait_exit(30)

    def test_unexported_changes_are_offered_back_after_the_signal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name), TarvikApp(args=[self.pdf]) as app:
                # Revision 2, exported at revision 1: only the history brought
                # back whole tells the two apart by their titles.
                self.wait_title(app, CLEAN, "the document")
                app.invoke("update_metadata", {"title": "One", **METADATA})
                app.invoke("export_pdf", {"destPath": os.path.join(self.work, "out.pdf")})
                app.invoke("update_metadata", {"title": "Two", **METADATA})
                self.end_by(app, sig)
                self.assertEqual(len(self.sessions(app)), 1, "the session folder was not kept")

                again = app.relaunch()
                question = again.shown_window(RECOVER, 60)
                again._main_window = again.shown_window("Tarvik", 10)
                again.key("alt+r", window=question)
                self.wait_title(again, UNSAVED, "the recovered document")
                # Undo and redo as they were: revision 1 is the export, 0 is not.
                for keys, title in (("ctrl+z", CLEAN), ("ctrl+z", UNSAVED), ("ctrl+shift+z", CLEAN)):
                    again.key(keys)
                    self.wait_title(again, title, keys)
                # Recovered, its old folder has gone. Back at the exported
                # revision there is nothing to lose: a second signal leaves
                # nothing behind, and the next start asks nothing.
                self.assertEqual(len(self.sessions(app)), 1)
                self.end_by(again, sig)
                self.assertEqual(self.sessions(app), [])
                third = app.relaunch([self.pdf])
                self.wait_title(third, CLEAN, "the document, without a question")
                self.assertEqual(len(third.windows()), 1)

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
