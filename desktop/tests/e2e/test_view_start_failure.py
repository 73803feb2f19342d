"""A web process that dies while it is being started.

WebKitGTK's process launcher ends the whole program (g_error: "readPIDFromPeer:
Unexpected short read from PID socket") when a web process dies before it has
sent its process id, which it does early in its start; no setting of the
toolkit avoids that. A web process that dies later is one end like any other:
the page comes back with the document. Either way nothing may be lost: while
the open document has changes not yet exported it is kept on disk, and the
next start offers it back with its undo history.

Each delay ends the page's web process, then the one started in its place that
long after it appeared; the program either survives or is started again."""

import os
import signal
import subprocess
import time
import unittest

from tarvik_driver import TarvikApp, _alive, wait_until
from test_shell_recovery import CLEAN, RECOVER, UNSAVED, OneDocument

# Seconds after the new web process appeared: at once, within its start, and
# once it has long started (on a busy machine even that may fall within it).
DELAYS = (0.0, 0.02, 0.1, 0.3, 1.0, 3.0)


class WebProcessEndedWhileStarting(OneDocument, unittest.TestCase):
    def end_early(self, delay):
        """'survived' or 'recovered'; anything else fails."""
        with TarvikApp(args=[self.pdf]) as app:
            self.edit_past_the_export(app)

            first = app.kill_web_process()
            second = app.next_web_process(first)
            time.sleep(delay)
            os.kill(second, signal.SIGKILL)
            try:
                app.mark_title("ended")  # only a page after the second one titles the window now
            except subprocess.CalledProcessError:
                pass  # the window has gone with the program

            def outcome():
                if not _alive(app.pid):
                    return "ended"
                return "survived" if app.title() == UNSAVED and app.web_process_pid() not in (None, second) else None
            result = wait_until(outcome, 60, "the program to end or its page to come back")
            if result == "survived":
                self.check_history(app)
                return result

            # Started again: the changes are offered back, and come back with
            # their history. Nothing else was left behind.
            self.recover(app)
            self.assertEqual(len(self.sessions(app)), 1, self.sessions(app))
            return "recovered"

    def test_a_web_process_ended_while_starting_loses_nothing(self):
        outcomes = {}
        for delay in DELAYS:
            with self.subTest(delay=delay):
                outcomes[delay] = self.end_early(delay)
        print(f"\noutcomes by delay: {outcomes}")

    def test_discarded_changes_are_not_offered_again(self):
        with TarvikApp(args=[self.pdf]) as app:
            self.open_and_edit(app)
            # As the toolkit would: the program ends at once, without a word.
            os.kill(app.pid, signal.SIGABRT)
            app.wait_exit(30)

            again = app.relaunch([self.pdf])
            question = again.shown_window(RECOVER, 60)
            again._main_window = again.shown_window("Tarvik", 10)
            again.key("alt+d", window=question)
            # The document named on the command line opens as it is on disk.
            self.wait_title(again, CLEAN, "the document on disk")
            again.key("ctrl+w")
            again.wait_exit(30)
            self.assertEqual(self.sessions(app), [])

            third = app.relaunch([self.pdf])
            self.wait_title(third, CLEAN, "the document, without a question")
            self.assertEqual(len(third.windows()), 1)


if __name__ == "__main__":
    unittest.main()
