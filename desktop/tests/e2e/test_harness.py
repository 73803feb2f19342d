"""The window tests' own harness: a program that cannot start fails its test
at once, quoting what it printed, instead of leaving the test waiting for a
WebDriver session until its time runs out."""

import time
import unittest

from tarvik_driver import StartError, TarvikApp


class FailedStart(unittest.TestCase):
    def test_a_program_that_cannot_open_its_display_fails_at_once_with_its_words(self):
        began = time.monotonic()
        with self.assertRaises(StartError) as failed:
            with TarvikApp(env={"DISPLAY": ":9999"}, start_timeout=300):
                pass
        self.assertLess(time.monotonic() - began, 60, "the failed start was waited for")
        text = str(failed.exception)
        self.assertIn("the program ended (exit code 101)", text)
        self.assertIn("cannot open display :9999", text)

    def test_a_program_that_starts_is_found_and_answers(self):
        with TarvikApp() as app:
            self.assertGreater(app.pid, 0)
            self.assertIn(app.pid, [pid for pid, _ in _children_of_launcher(app)])
            self.assertTrue(app.invoke("engine_ping"))


def _children_of_launcher(app):
    from tarvik_driver import _children
    found = []
    for pid, _ in _children(app._webdriver.pid):
        found.extend(_children(pid))
    return found


if __name__ == "__main__":
    unittest.main()
