"""The window tests' own harness: a program that cannot start fails its test
at once, quoting what it printed, instead of leaving the test waiting for a
WebDriver session until its time runs out; every wait ends within a limit of
its own, far below the test's, saying what it waited for and what it saw;
and however a test ends (stopped while the program was ending by itself, or
killed by a time-out) nothing the driver started keeps running or keeps the
test's output open, which would hold the whole test run until its limit."""

import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

from selenium.webdriver.common.by import By

from tarvik_driver import ANSWER, OneWindow, StartError, TarvikApp, click_still, read_line, wait_until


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


class WaitsEndWithinTheirLimits(unittest.TestCase):
    def test_a_webdriver_call_the_driver_never_answers_fails_naming_it(self):
        # A driver that stopped answering (its page stalled, or stopped
        # itself): the call fails at its limit, not at the test's.
        with TarvikApp(call_limit=8) as app:
            driver = app._webdriver.pid
            os.kill(driver, signal.SIGSTOP)
            try:
                began = time.monotonic()
                with self.assertRaises(TimeoutError) as failed:
                    app.invoke("engine_ping")
                took = time.monotonic() - began
            finally:
                os.kill(driver, signal.SIGCONT)
        text = str(failed.exception)
        self.assertLess(took, 30, text)
        self.assertIn("timed out after 8 s waiting for WebDriver's answer to w3cExecuteScriptAsync", text)
        self.assertIn("window.__tarvik.invoke", text)
        self.assertIn(f"the program (pid {app.pid}) still runs, its web process pid", text)

    def test_a_helper_that_never_writes_its_line_fails_the_wait_saying_so(self):
        # Xvfb's display number and the bus's address are read this way.
        cases = (
            ("silent", "sleep 60", "b''"),
            ("half a line", "printf 12 >&FD; sleep 60", "b'12'"),
        )
        for what, script, written in cases:
            with self.subTest(what):
                read, write = os.pipe()
                helper = subprocess.Popen(["sh", "-c", script.replace("FD", str(write))], pass_fds=(write,))
                os.close(write)
                try:
                    began = time.monotonic()
                    with self.assertRaises(TimeoutError) as failed:
                        read_line(read, 2, "the helper's first line", helper)
                    self.assertLess(time.monotonic() - began, 10)
                finally:
                    helper.kill()
                    helper.wait(10)
                    os.close(read)
                self.assertEqual(str(failed.exception), "timed out after 2 s waiting for the helper's first line; "
                                                        f"it still runs, having written {written}")


class PointerAndKeys(OneWindow):
    """What the tests' clicks and keys do on a loaded machine."""

    def tearDown(self):
        self.app.driver.execute_script("document.getElementById('e2e-fixture')?.remove()")

    def test_a_key_held_longer_than_the_repeat_delay_is_typed_once(self):
        # xdotool's press and release of one key can be this far apart when
        # the machine is busy
        app, d = self.app, self.app.driver
        d.execute_script("const f = document.createElement('input'); f.id = 'e2e-fixture';"
                         "document.body.appendChild(f); f.focus();")
        app._run(["xdotool", "windowfocus", "--sync", app.window_id()], 10, check=True)
        app._run(["xdotool", "keydown", "a"], 10, check=True)
        time.sleep(1.5)
        app._run(["xdotool", "keyup", "a"], 10, check=True)
        value = "return document.getElementById('e2e-fixture').value"
        wait_until(lambda: d.execute_script(value), ANSWER, "the key typed")
        time.sleep(1)
        self.assertEqual(d.execute_script(value), "a")

    def test_a_click_lands_on_the_shown_part_of_what_its_box_scrolls(self):
        # a page zoomed wider than its view: the centre of its part in the
        # window lies beyond the view's edge
        d = self.app.driver
        d.execute_script(
            "const view = document.createElement('div'); view.id = 'e2e-fixture';"
            "Object.assign(view.style, {position: 'fixed', left: '10px', top: '10px', width: '300px',"
            "  height: '200px', overflow: 'auto', zIndex: 99999, background: '#fff'});"
            "const wide = document.createElement('div'); wide.id = 'e2e-wide';"
            "Object.assign(wide.style, {width: '4000px', height: '1000px'});"
            "wide.addEventListener('click', (e) => { window.__e2eClicked = [e.clientX, e.clientY]; });"
            "view.append(wide); document.body.append(view); window.__e2eClicked = null;")
        click_still(d, lambda: d.find_element(By.ID, "e2e-wide"), "the wide part", timeout=10)
        x, y = wait_until(lambda: d.execute_script("return window.__e2eClicked"), ANSWER, "the click")
        self.assertTrue(10 < x < 310 and 10 < y < 210, (x, y))


HERE = os.path.dirname(os.path.abspath(__file__))

# A test program of its own (its output is the pipe the test reads): starts
# the program with a document, lists every process under it, then either
# stops with the program ending just before the driver's kill, or waits to
# be killed.
_TEST_PROGRAM = r"""
import json, os, signal, sys
from tarvik_driver import TarvikApp, wait_until

def tree():
    parents, starts = {}, {}
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError, ValueError):
            continue
        if entry.isdigit() and fields[0] != "Z":
            parents[int(entry)], starts[int(entry)] = int(fields[1]), int(fields[19])
    found, todo = {}, [os.getpid()]
    while todo:
        parent = todo.pop()
        for pid, ppid in parents.items():
            if ppid == parent and pid not in found:
                found[pid] = starts[pid]
                todo.append(pid)
    return found

pdf = os.path.join(os.path.dirname(os.path.abspath("tarvik_driver.py")), "..", "fixtures", "render", "blank.pdf")
with TarvikApp(args=[os.path.abspath(pdf)]) as app:
    wait_until(lambda: app.title() == "blank.pdf \u2014 Tarvik", 120, "the document")
    program = app.pid
    print("STARTED " + json.dumps({"root": app.root, "owned": tree()}), flush=True)
    if sys.argv[1] == "wait":
        signal.pause()
    # Its WebDriver session has gone (as with its page), so the program
    # still runs when the driver stops it; it ends by itself just before the
    # driver's signal reaches it, after the driver saw it alive.
    app.driver = None
    real_kill = os.kill

    def kill(pid, sig):
        if pid == program and sig == signal.SIGTERM:
            print("ENDED BEFORE THE KILL", flush=True)
            real_kill(pid, signal.SIGKILL)
            wait_until(lambda: not os.path.exists(f"/proc/{pid}"), 30, "the program to be gone")
        return real_kill(pid, sig)

    os.kill = kill
print("STOPPED", flush=True)
"""


def _same(pid, start):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return False
    return fields[0] != "Z" and int(fields[19]) == start


def _command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")[:160]
    except OSError:
        return "?"


class NothingOutlivesTheTest(unittest.TestCase):
    def run_test_program(self, how, end_with=None):
        """Runs _TEST_PROGRAM (`how`: "stop" or "wait"), ends it with signal
        `end_with` once started; answers (whether its output pipe reached its
        end within 60 s of its end, its exit status, what still ran 30 s
        later, what it printed)."""
        program = subprocess.Popen([sys.executable, "-c", _TEST_PROGRAM, how], cwd=HERE, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        lines, printed = queue.Queue(), []

        def read():
            with program.stdout:
                for raw in iter(program.stdout.readline, b""):
                    lines.put(raw.decode("utf-8", "replace").rstrip("\n"))
            lines.put(None)

        threading.Thread(target=read, daemon=True).start()
        started, eof, owned, running = None, False, {}, {}
        try:
            deadline = time.monotonic() + 400
            while not eof and time.monotonic() < deadline:
                try:
                    line = lines.get(timeout=1)
                except queue.Empty:
                    line = ""
                if line is None:
                    eof = True
                    break
                if line:
                    printed.append(line)
                if line.startswith("STARTED "):
                    started = json.loads(line[len("STARTED "):])
                    owned = {int(pid): start for pid, start in started["owned"].items()}
                    if end_with is not None:
                        program.send_signal(end_with)
                if program.poll() is not None:
                    # It ended: what it started must let go of its output soon.
                    deadline = min(deadline, time.monotonic() + 60)
            status = program.wait(60)
            end = time.monotonic() + 30
            while time.monotonic() < end:
                running = {pid: _command_line(pid) for pid, start in owned.items() if _same(pid, start)}
                if not running:
                    break
                time.sleep(0.2)
        finally:
            # Whatever the outcome, nothing of it may hold this test.
            for pid, start in owned.items():
                if _same(pid, start):
                    os.kill(pid, signal.SIGKILL)
            if program.poll() is None:
                program.kill()
            if started:
                shutil.rmtree(started["root"], ignore_errors=True)
        self.assertIsNotNone(started, "the program did not start:\n" + "\n".join(printed[-40:]))
        return eof, status, running, printed

    def test_a_stop_while_the_program_ends_by_itself_ends_everything(self):
        eof, status, left, printed = self.run_test_program("stop")
        self.assertEqual(left, {}, "still running")
        self.assertTrue(eof, "the test's output was held open")
        self.assertEqual(status, 0, "the stop failed:\n" + "\n".join(printed[-30:]))
        self.assertIn("ENDED BEFORE THE KILL", printed)
        self.assertEqual(printed[-1], "STOPPED")

    def test_a_test_program_killed_by_a_time_out_takes_everything_with_it(self):
        for sig in (signal.SIGKILL, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                eof, status, left, _ = self.run_test_program("wait", end_with=sig)
                self.assertEqual(status, -sig)
                self.assertEqual(left, {}, "still running")
                self.assertTrue(eof, "the test's output was held open")


def _children_of_launcher(app):
    from tarvik_driver import _children
    found = []
    for pid, _ in _children(app._webdriver.pid):
        found.extend(_children(pid))
    return found


if __name__ == "__main__":
    unittest.main()
