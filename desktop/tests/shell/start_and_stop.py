"""The desktop program started and stopped as a user's shell does it.

NoDisplay: without a display `tarvik` ends at once with the start-up error
text and exit code 101, before GTK could print a warning of its own.

InterruptedSelfTest: a self-test stopped by a signal (as `timeout` and Ctrl+C
send them) removes its self-test and session folders and its engine before it
ends by that signal; one killed outright leaves them, and the next start
sweeps them away.

Usage: start_and_stop.py TARVIK_BINARY [unittest arguments]
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TARVIK = sys.argv.pop(1)


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    env.update(extra)
    return env


class NoDisplay(unittest.TestCase):
    def test_exit_code_and_text(self):
        cases = [({}, "(DISPLAY is not set)"), ({"DISPLAY": ":9999"}, ":9999")]
        for extra, shown in cases:
            with self.subTest(extra=extra), tempfile.TemporaryDirectory() as home:
                run = subprocess.run([TARVIK], env=clean_env(HOME=home, XDG_RUNTIME_DIR=home, **extra),
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 101, run.stderr)
                self.assertEqual(run.stderr, "error while building Tarvik desktop app: cannot open display %s\n" % shown)


class InterruptedSelfTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.env = clean_env(TMPDIR=self.tmp.name, OMP_THREAD_LIMIT="1")

    def tearDown(self):
        self.tmp.cleanup()

    def ours(self):
        return sorted(n for n in os.listdir(self.tmp.name)
                      if n.startswith(("tarvik-selftest-", "tarvik-session-")))

    def start_until_folder(self, earlier=()):
        """A self-test, once its own self-test folder exists (the engine runs by then)."""
        proc = subprocess.Popen([TARVIK, "--self-test"], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 120
        while not any(n.startswith("tarvik-selftest-") and n not in earlier for n in self.ours()):
            if proc.poll() is not None or time.monotonic() > deadline:
                proc.kill()
                self.fail("no self-test folder appeared: %s" % proc.stderr.read().decode(errors="replace"))
            time.sleep(0.02)
        return proc

    def children(self, pid):
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                return [int(c) for c in f.read().split()]
        except OSError:
            return []

    def test_a_signal_removes_everything(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                proc = self.start_until_folder()
                engines = self.children(proc.pid)
                proc.send_signal(sig)
                proc.wait(timeout=60)
                self.assertEqual(proc.returncode, -sig, "ends by the signal")
                self.assertEqual(self.ours(), [])
                for child in engines:
                    self.assertFalse(os.path.exists("/proc/%d" % child) and
                                     open("/proc/%d/stat" % child).read().split()[2] != "Z",
                                     "child process %d left running" % child)

    def test_a_killed_self_test_is_swept_by_the_next_start(self):
        proc = self.start_until_folder()
        proc.kill()
        proc.wait(timeout=60)
        left = self.ours()
        self.assertTrue(any(n.startswith("tarvik-selftest-") for n in left), left)
        # The next start (here another self-test, stopped as soon as it has
        # its own folder) removes the folders of the killed one.
        proc = self.start_until_folder(earlier=left)
        self.assertFalse(set(left) & set(self.ours()), "the killed run's folders are gone")
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=60)
        self.assertEqual(self.ours(), [])


if __name__ == "__main__":
    unittest.main()
