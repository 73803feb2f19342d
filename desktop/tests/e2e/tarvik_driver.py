"""Drives the real Tarvik window end to end.

Starts WebKitWebDriver and, through it, the real `tarvik` program with
automation allowed (TARVIK_AUTOMATION=1), in a private world: its own HOME,
XDG folders and TMPDIR, its own session bus (so single-instance hand-over
stays inside the test) and, when no DISPLAY is set, its own Xvfb. The page's
bridge is reached through WebDriver's script execution in the page's world.

    from tarvik_driver import TarvikApp, TarvikError

    with TarvikApp(args=["/tmp/a.pdf"]) as app:
        app.invoke("engine_ping")                   # the result, or raises TarvikError
        app.listen("menu-action")                   # collect events from now on
        app.key("ctrl+shift+o")                     # real key presses (xdotool)
        app.type_text("/tmp/in", window=dialog)     # typed key by key
        app.wait_event("menu-action")               # -> "file_batch"
        app.driver.find_element(...).click()        # selenium WebDriver as usual
        app.launch(["b.pdf"], cwd=folder)           # a second `tarvik` on the same bus
        app.kill_web_process()                      # the page's web process ends (SIGKILL)
        app.page_accessibles()                      # the page as a screen reader reads it (AT-SPI)

Every process the driver starts runs in a process group of its own, with
its output never on the test's own (the program's is passed on through a
pipe), and ends with the test: stop() ends them and whatever they started,
whatever happens to any one of them, and a test process that ends without
stopping (killed by a time-out) takes them with it (setpriv --pdeathsig; the
program gets SIGTERM and ends as it does at a log-out). Start them from the
test's main thread: a child ends with the thread that started it.

Needs: WebKitWebDriver (webkit2gtk-driver), python3-selenium, xdotool, Xvfb,
dbus-daemon, at-spi2-core, gir1.2-atspi-2.0 and setpriv (util-linux). The program is found in $TARVIK_BINARY, else build/desktop/tarvik.
"""

import atexit
import collections
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from collections import deque

import urllib3
from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.remote.remote_connection import RemoteConnection
from selenium.webdriver.webkitgtk.options import Options

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))


class TarvikError(Exception):
    """A call the back end refused; str(e) is its error text, unchanged."""


class StartError(RuntimeError):
    """The program, its display or its driver ended before the page was up."""


def default_binary():
    return os.environ.get("TARVIK_BINARY") or os.path.join(ROOT, "build", "desktop", "tarvik")


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(check, timeout=30.0, what="condition", interval=0.1, explain=None):
    """Polls `check` until it returns a true value, which is returned. On a
    time-out, `explain()` (when given) says what the window showed instead."""
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            seen = ""
            if explain is not None:
                try:
                    seen = f"; the window showed: {explain()}"
                except Exception as e:  # the window itself may be what failed
                    seen = f"; the window could not be read: {e}"
            raise TimeoutError(f"timed out after {timeout:.0f} s waiting for {what}{seen}")
        time.sleep(interval)


def read_line(fd, timeout, what, proc=None):
    """The first line written to the pipe `fd` (without its end; what was
    written when it closed without one), within `timeout` s. A writer
    (`proc`) that stays silent fails the wait, saying what it waited for
    and whether the writer still runs."""
    end = time.monotonic() + timeout
    data = b""
    while b"\n" not in data:
        left = end - time.monotonic()
        if left <= 0:
            state = ""
            if proc is not None:
                state = "; it still runs" if proc.poll() is None else f"; it ended (exit code {proc.returncode})"
            raise TimeoutError(f"timed out after {timeout:.0f} s waiting for {what}{state}, having written {data!r}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            data += chunk
    return data.split(b"\n", 1)[0].decode("utf-8", "replace").strip()


# The longest a script of the tests may run in the page (WebDriver's script
# time-out), and the longest any one WebDriver call may take: WebKitWebDriver
# itself waits for the page without a limit, and a call it never answers
# (its page stalled, the driver stopped) must fail the test, not hold it
# until the test run's limit.
SCRIPT = 120
CALL = SCRIPT + 30

# The longest a test waits for the page (or a window of the program) to
# answer an input: a click, a key, a scroll. The page answers in well under a
# second on an idle machine; three times oversubscribed, it can stall for
# several. A wait for an answer that never comes fails after this long.
ANSWER = 30

# Where an element stands in the window and whether a click at the centre
# of its shown part reaches it (with `reach`, one that does not is brought
# into view, as a user scrolls to what he means to click); read twice, `gap`
# ms apart, so that a page still moving it (a layout change, a scroll, a
# render replacing it) is seen. The shown part is what the window and every
# scrolling box around the element leave of it: a page zoomed wider than its
# view is clicked within the view, not at the centre of its part in the
# window (where WebDriver clicks), which lies beyond the view's edge or on
# its scroll bar.
_STILL = """
const [target, gap, reach, done] = arguments;
const place = () => {
  if (!target.isConnected) return {gone: true};
  const r = target.getBoundingClientRect();
  let left = Math.max(r.left, 0), right = Math.min(r.right, innerWidth);
  let top = Math.max(r.top, 0), bottom = Math.min(r.bottom, innerHeight);
  for (let box = target.parentElement; box; box = box.parentElement) {
    const style = getComputedStyle(box);
    if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
    const b = box.getBoundingClientRect();
    const boxLeft = b.left + box.clientLeft, boxTop = b.top + box.clientTop;
    left = Math.max(left, boxLeft); right = Math.min(right, boxLeft + box.clientWidth);
    top = Math.max(top, boxTop); bottom = Math.min(bottom, boxTop + box.clientHeight);
  }
  const x = (left + right) / 2, y = (top + bottom) / 2;
  const at = right > left && bottom > top ? document.elementFromPoint(x, y) : null;
  const reached = !!at && (at === target || target.contains(at));
  if (reach && !reached) target.scrollIntoView({block: 'nearest', inline: 'nearest'});
  const name = at && (at.getAttribute('aria-label') || `${at.tagName.toLowerCase()} ${at.getAttribute('class') || ''}`.trim());
  return {x, y, rect: [r.left, r.top, r.width, r.height], reached, at: name};
};
const first = place();
setTimeout(() => {
  const second = place();
  done({...second, still: !first.gone && !second.gone && first.rect.every((v, i) => v === second.rect[i])});
}, gap);
"""


def still_point(driver, element, what="the element", timeout=ANSWER, gap=0.15, reach=True):
    """(the element, the centre of its part in the window, in the page's
    coordinates) once `element` (a WebElement, or a function that finds it
    anew) is shown in view, a click at that centre reaches it (unless
    `reach` is false: a part that lets clicks through, left where it is),
    and it stands still: at the same place over two reads `gap` s apart
    (some frames). Fails after `timeout` s saying where it was last and
    what a click there would have reached."""
    seen = {}

    def settled():
        try:
            target = element() if callable(element) else element
            if target is None:
                seen["place"] = "not there"
                return None
            place = driver.execute_async_script(_STILL, target, int(gap * 1000), reach)
        except StaleElementReferenceException:
            seen["place"] = "replaced by the page"
            return None
        seen["place"] = place
        if place.get("still") and (place.get("reached") or not reach):
            return target, (place["x"], place["y"])
        return None
    return wait_until(settled, timeout, f"{what} shown, in view and still", interval=0,
                      explain=lambda: seen.get("place"))


def click_at(driver, point):
    """A real press and release at a point of the window (page coordinates)."""
    actions = ActionBuilder(driver)
    actions.pointer_action.move_to_location(*point).click()
    actions.perform()


def click_still(driver, element, what="the element", timeout=ANSWER):
    """Clicks `element` (a WebElement, or a function that finds it anew) as
    a user does: once it is shown, in view and still (`still_point`), at the
    centre of its shown part. A click computed while the page still moves it
    could land elsewhere."""
    target, point = still_point(driver, element, what, timeout)
    click_at(driver, point)
    return target


class _Connection(RemoteConnection):
    """The HTTP connection to WebKitWebDriver: every request is answered
    within `limit` s or fails with urllib3's time-out, and a request that
    timed out is not sent again (urllib3 would repeat a GET three times)."""

    def __init__(self, url, limit):
        self.limit = limit
        super().__init__(url, keep_alive=True)

    def _get_connection_manager(self):
        return urllib3.PoolManager(timeout=urllib3.Timeout(connect=min(self.limit, 20), read=self.limit),
                                   retries=urllib3.Retry(total=2, read=False, redirect=2))


class _Driver(webdriver.Remote):
    """A WebDriver session whose calls end within their connection's limit:
    one not answered in time raises TimeoutError naming the call and saying
    what the program was doing (`explain()`), as a wait_until does."""

    def __init__(self, connection, options, explain):
        self._explain = explain
        super().__init__(command_executor=connection, options=options)

    def execute(self, driver_command, params=None):
        try:
            return super().execute(driver_command, params)
        except urllib3.exceptions.HTTPError as e:
            what = f"WebDriver's answer to {driver_command}"
            script = (params or {}).get("script") if isinstance(params, dict) else None
            if script:
                what += f" ({' '.join(script.split())[:80]}...)"
            try:
                seen = self._explain()
            except Exception as failed:
                seen = f"the program could not be read: {failed}"
            limit = self.command_executor.limit
            if isinstance(e, urllib3.exceptions.TimeoutError) or "timed out" in str(e):
                raise TimeoutError(f"timed out after {limit:.0f} s waiting for {what}; {seen}") from None
            raise ConnectionError(f"no answer to {driver_command} from WebDriver ({e}); {seen}") from None


class TarvikApp:
    def __init__(self, args=(), env=None, binary=None, start_timeout=60, call_limit=CALL):
        """`env`: variables the program gets (None: not set), over this
        process's environment and the test's world."""
        self.binary = os.path.abspath(binary or default_binary())
        self.args = list(args)
        self.extra_env = dict(env or {})
        self.start_timeout = start_timeout
        self.call_limit = call_limit  # of each WebDriver call
        self.driver = None
        self.env = None
        self.root = None
        self._procs = []  # started here, stopped in reverse order
        self._webdriver = None
        self._pid = None
        self._main_window = None
        self._xvfb = None
        self._output = None
        self._tails = []  # the relaunched programs' output
        self._owner = None  # of a relaunched program: the driver that started it
        self._pid_file = self._exit_file = None

    # -- life ---------------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            try:
                self.stop()
            except Exception as e:  # the failed start is what the test must see
                print(f"tarvik_driver: {e}", file=sys.stderr)
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        _LIVE.add(self)
        self.root = tempfile.mkdtemp(prefix="tarvik-e2e-")
        env = dict(os.environ)
        for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "home/.local/share"),
                          ("XDG_CONFIG_HOME", "home/.config"), ("XDG_CACHE_HOME", "home/.cache"),
                          ("XDG_RUNTIME_DIR", "runtime"), ("TMPDIR", "tmp")):
            path = os.path.join(self.root, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[name] = path
        env["TARVIK_AUTOMATION"] = "1"
        env.setdefault("OMP_THREAD_LIMIT", "1")
        env.pop("SESSION_MANAGER", None)
        if not env.get("DISPLAY"):
            env["DISPLAY"] = self._start_xvfb()
        env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus(env)
        for name, value in self.extra_env.items():  # the caller's word is last (even for the bus)
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self.env = env

        port = _free_port()
        # WebKitWebDriver starts the program through a small launcher that
        # notes its pid and how it ended (the driver itself would wait for a
        # program that ended at start as long as it is left to). The driver
        # and the program print into one pipe, passed on to this test's
        # output; a failed start quotes its last lines.
        launcher = os.path.join(self.root, "launch-tarvik")
        with open(launcher, "w") as f:
            f.write(_LAUNCHER)
        os.chmod(launcher, 0o700)
        self._pid_file = os.path.join(self.root, "program.pid")
        self._exit_file = os.path.join(self.root, "program.exit")
        driver_env = dict(env, TARVIK_E2E_PROGRAM=self.binary, TARVIK_E2E_PID=self._pid_file,
                          TARVIK_E2E_EXIT=self._exit_file)
        self._webdriver = self._spawn(["WebKitWebDriver", f"--port={port}"], driver_env, output=True)
        self._output = _Tail(self._webdriver.stdout)
        wait_until(lambda: self._port_open(port), 20, "WebKitWebDriver",
                   explain=lambda: self._gone() or "WebKitWebDriver not listening yet")
        options = Options()
        options.binary_location = launcher
        for a in self.args:
            options.add_argument(a)
        options.set_capability("browserName", "tarvik")
        for legacy in ("version", "platform"):
            options._caps.pop(legacy, None)
        self.driver = self._new_session(port, options)
        self.driver.set_script_timeout(min(SCRIPT, self.call_limit))
        wait_until(lambda: self._bridge_ready() or self._fail_if_gone(), self.start_timeout,
                   "the page and its bridge", explain=self._gone)

    def _new_session(self, port, options):
        """The WebDriver session, made while the program starts. WebKitWebDriver
        waits for a program that ended at start as long as it is left to, so
        the program is watched meanwhile: one that ends, or a display or
        driver that goes, fails the start at once with what it printed."""
        made = {}

        def connect():
            try:
                made["driver"] = _Driver(_Connection(f"http://127.0.0.1:{port}", self.call_limit), options,
                                         self._state)
            except BaseException as e:  # handed to the waiting thread
                made["error"] = e

        thread = threading.Thread(target=connect, daemon=True, name="webdriver-session")
        thread.start()
        end = time.monotonic() + self.start_timeout
        while thread.is_alive():
            thread.join(0.1)
            if not thread.is_alive():
                break
            gone = self._gone()
            if gone:
                raise StartError(f"tarvik did not start: {gone}{self._printed()}")
            if time.monotonic() > end:
                raise StartError(f"tarvik did not start within {self.start_timeout:.0f} s{self._printed()}")
        if "error" in made:
            raise StartError(f"tarvik did not start: {made['error']}{self._printed()}")
        return made["driver"]

    def _gone(self):
        """What ended among the processes the program needs, or None."""
        if self._xvfb is not None and self._xvfb.poll() is not None:
            return f"its display's Xvfb ended (exit code {self._xvfb.returncode})"
        if self._webdriver is not None and self._webdriver.poll() is not None:
            return f"WebKitWebDriver ended (exit code {self._webdriver.returncode})"
        ended = _read(self._exit_file)
        if ended is not None:
            return f"the program ended (exit code {ended})"
        return None

    def _state(self):
        """What the program and its helpers were doing, in a few words, and
        the last lines it printed."""
        gone = self._gone()
        if not gone:
            pid = self._pid or self._find_pid()
            web = self.web_process_pid() if pid else None
            gone = (f"the program (pid {pid}) still runs, its web process " + (f"pid {web}" if web else "gone")
                    if pid else "the program has not started")
        return gone + self._printed(12)

    def _fail_if_gone(self):
        gone = self._gone()
        if gone:
            raise StartError(f"tarvik did not start: {gone}{self._printed()}")
        return False

    def _printed(self, last=None):
        lines = self._output.lines() if self._output else []
        if last is not None:
            lines = lines[-last:]
        if not lines:
            return " (it printed nothing)"
        return "; it printed:\n" + "\n".join("    " + line for line in lines)

    def stop(self):
        """Ends every process this driver started and whatever they started,
        whatever happens to any one of them (one that has already gone is
        fine), then removes the test's world. A step that fails is raised
        once every other step has run."""
        _LIVE.discard(self)
        failures = []

        def step(what, action):
            try:
                action()
            except Exception as e:
                failures.append(f"{what}: {e!r}")

        program = self._pid or (self._find_pid() if self._pid_file else None)
        owned = {}
        step("listing the processes", lambda: owned.update(self._owned(program)))
        if self.driver is not None:
            step("ending the WebDriver session", self._quit_driver)
            self.driver = None
        if program in owned:
            step("ending the program", lambda: _end(program, owned[program]))
        # Listed again while the processes started here still lead their
        # groups: what was started meanwhile is found by its group.
        step("listing the processes", lambda: owned.update(self._owned(program)))
        for proc in reversed(self._procs):
            step(f"ending {os.path.basename(proc.args[3])}", lambda proc=proc: _end_child(proc))
        step("ending what they left running", lambda: _end_all(owned))
        tails = [t for t in [self._output, *self._tails] if t is not None]
        for proc in self._procs:
            if proc.stdout and not any(t.stream is proc.stdout for t in tails):
                step("closing a pipe", proc.stdout.close)
        self._procs = []
        self._xvfb = None
        for tail in tails:
            tail.join()
        self._output, self._tails = None, []
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None
        if failures:
            raise RuntimeError("stopping the window test's processes: " + "; ".join(failures))

    def _quit_driver(self, timeout=30):
        """Ends the WebDriver session, or gives up after `timeout` s (its
        driver is ended next anyway)."""
        driver = self.driver

        def quit_():
            try:
                driver.quit()
            except Exception:
                pass  # the program or the driver may have gone

        thread = threading.Thread(target=quit_, daemon=True, name="webdriver-quit")
        thread.start()
        thread.join(timeout)

    def _owned(self, program):
        """{pid: start time} of every process this driver started (and the
        program), whatever they started, and every member of their groups."""
        table = _living()
        roots = {p.pid for p in self._procs}
        if program:
            roots.add(program)
        owned = {pid: proc.start for pid, proc in table.items() if pid in roots or proc.pgid in roots}
        children = {}
        for pid, proc in table.items():
            children.setdefault(proc.ppid, []).append(pid)
        todo = list(owned)
        while todo:
            for child in children.get(todo.pop(), ()):
                if child not in owned:
                    owned[child] = table[child].start
                    todo.append(child)
        return owned

    # -- the page's bridge --------------------------------------------------

    def call(self, cmd, args=None):
        """{"ok": true, "value": ...} or {"ok": false, "error": text}."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.__tarvik.invoke(arguments[0], arguments[1]).then("
            "  (value) => done({ok: true, value: value === undefined ? null : value}),"
            "  (e) => done({ok: false, error: e instanceof Error ? e.message : String(e)}));",
            cmd, args if args is not None else {})

    def invoke(self, cmd, args=None):
        """The command's result; a refusal raises TarvikError with its text."""
        r = self.call(cmd, args)
        if not r["ok"]:
            raise TarvikError(r["error"])
        return r["value"]

    def listen(self, event):
        """Collects every `event` the page receives from now on."""
        self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1]; const name = arguments[0];"
            "window.__e2eEvents = window.__e2eEvents || {};"
            "if (window.__e2eEvents[name]) { done(null); return; }"
            "window.__e2eEvents[name] = [];"
            "window.__tarvik.listen(name, (p) => window.__e2eEvents[name].push(p)).then(() => done(null));",
            event)

    def events(self, event):
        return self.driver.execute_script(
            "return (window.__e2eEvents && window.__e2eEvents[arguments[0]]) || [];", event)

    def wait_event(self, event, predicate=None, timeout=30):
        """The first collected payload of `event` that satisfies `predicate`."""
        def found():
            for p in self.events(event):
                if predicate is None or predicate(p):
                    return [p]
            return None
        return wait_until(found, timeout, f'event "{event}"')[0]

    def queue_dialog_answer(self, answer):
        """The next shell dialog answers `answer` instead of showing itself."""
        self.invoke("shell:test_queue_dialog_answer", {"answer": answer})

    # -- the real window ----------------------------------------------------

    @property
    def pid(self):
        if self._pid is None:
            self._pid = wait_until(self._find_pid, 20, "the tarvik process")
        return self._pid

    def _run(self, argv, timeout, check=False):
        """A short helper program in the test's world; its output is kept
        (never the test's own), and a failure with check=True quotes it."""
        r = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=timeout)
        if check and r.returncode != 0:
            raise subprocess.CalledProcessError(r.returncode, argv, r.stdout, r.stderr)
        return r

    def windows(self):
        """The program's visible top-level windows (X ids), in stacking order."""
        return self._run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)], 10).stdout.split()

    def window_id(self):
        """Window "main" (the first window the program showed)."""
        if self._main_window is None:
            self._main_window = wait_until(lambda: (self.windows() or [None])[0], 20, "the tarvik window")
        return self._main_window

    def title(self, window=None):
        return self._run(["xdotool", "getwindowname", window or self.window_id()], 10).stdout.strip()

    def mark_title(self, text, window=None):
        """Sets the window's title behind the program's back: the next title
        the program sets shows that it has acted since."""
        self._run(["xdotool", "set_window", "--name", text, window or self.window_id()], 10, check=True)

    def key(self, *keys, window=None, focus=True):
        """Presses keys in window "main", or in `window` (xdotool key names:
        "ctrl+o", "F10", "Return"); with focus=False where the keyboard is now
        (an open menu holds it)."""
        if focus:
            wid = window or self.window_id()
            self._run(["xdotool", "windowfocus", "--sync", wid], 10, check=True)
        self._run(["xdotool", "key", "--delay", "60", *keys], 20, check=True)

    def type_text(self, text, window=None):
        """Types `text` key by key in window "main", or in `window`."""
        wid = window or self.window_id()
        self._run(["xdotool", "windowfocus", "--sync", wid], 10, check=True)
        self._run(["xdotool", "type", "--delay", "40", text], 60, check=True)

    def accept_file_chooser(self, dialog, key="Return", tries=4):
        """Presses `key` in a file chooser until it closes: its location
        field's completion list, when it pops up, takes the key (as in every
        GTK file chooser; on a busy machine it can pop up again after a key)."""
        for _ in range(tries):
            if dialog not in self.windows():
                return
            try:
                self.key(key, window=dialog)
            except subprocess.CalledProcessError:
                return  # it closed meanwhile
            time.sleep(2)
        if dialog in self.windows():
            raise AssertionError(f"the file chooser stayed open after {key} was pressed {tries} times")

    def choose_in_file_chooser(self, dialog, path, attempts=3):
        """Types `path` into a file chooser's location field and accepts it.
        On a busy machine the field's completion can garble what is typed
        (the chooser then stays open): the field is then emptied and the
        path typed again."""
        for attempt in range(attempts):
            if dialog not in self.windows():
                return
            if attempt:
                self.key("ctrl+l", window=dialog)
                self.key("ctrl+a", window=dialog)
            self.type_text(path, window=dialog)
            time.sleep(0.5)
            try:
                return self.accept_file_chooser(dialog, tries=2)
            except AssertionError:
                if attempt == attempts - 1:
                    raise

    def new_window(self, action, title, timeout=30):
        """Runs `action` and returns the window titled `title` that it made
        the program show (a tooltip may come and go meanwhile)."""
        before = set(self.windows())
        action()

        def shown():
            for wid in set(self.windows()) - before:
                if self.title(wid) == title:
                    return wid
            return None
        return wait_until(shown, timeout, f'the window "{title}"')

    def shown_window(self, title, timeout=30):
        """The program's window titled `title`, once it shows (whenever it came)."""
        def shown():
            for wid in self.windows():
                if self.title(wid) == title:
                    return wid
            return None
        return wait_until(shown, timeout, f'the window "{title}"')

    def web_process_pid(self):
        """The program's web process (its child WebKitWebProcess), or None."""
        for pid, name in _children(self.pid):
            if name.startswith("WebKitWebProces"):  # the kernel keeps 15 characters
                return pid
        return None

    def next_web_process(self, old, timeout=30):
        """The web process that starts after `old`, as soon as it exists
        (looked for every millisecond)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for pid, name in _children(self.pid):
                if name.startswith("WebKitWebProces") and pid != old:
                    return pid
            time.sleep(0.001)
        raise TimeoutError(f"timed out after {timeout:.0f} s waiting for a web process after {old}")

    def kill_web_process(self, sig=signal.SIGKILL):
        """Ends the page's web process with `sig` and waits until it is gone;
        answers its pid. A WebDriver session ends with its page."""
        pid = wait_until(self.web_process_pid, 20, "the web process")
        os.kill(pid, sig)
        wait_until(lambda: self.web_process_pid() != pid, 20, "the web process to end")
        return pid

    def window_colours(self, window, below=0):
        """How many colours the window shows on the screen (a window drawn
        blank shows one or two); with `below`, only its part that many pixels
        below its top (under the menu bar)."""
        geometry = self._run(["xdotool", "getwindowgeometry", "--shell", window], 10, check=True).stdout
        g = dict(line.split("=", 1) for line in geometry.split())
        g["Y"], g["HEIGHT"] = str(int(g["Y"]) + below), str(int(g["HEIGHT"]) - below)
        code = ("import gi, sys; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk;"
                "x, y, w, h = map(int, sys.argv[1:]);"
                "p = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h);"
                "n = p.get_n_channels(); b = p.get_pixels(); s = p.get_rowstride();"
                "print(len({bytes(b[r * s + c * n:r * s + c * n + 3]) for r in range(h) for c in range(w)}))")
        r = self._run(["/usr/bin/python3", "-c", code, g["X"], g["Y"], g["WIDTH"], g["HEIGHT"]], 30, check=True)
        return int(r.stdout.strip())

    def page_accessibles(self, timeout=60):
        """The page as assistive technology reads it (AT-SPI), which outlives
        a WebDriver session: one dict per accessible of the web view's
        document, depth first, with "role", "name", "text" (of text fields
        and text), "states" (of selected, checked, pressed, focused) and
        "depth"."""
        r = self._run(["/usr/bin/python3", "-c", _READ_ACCESSIBLES, str(self.pid)], timeout)
        if r.returncode != 0:
            raise RuntimeError(f"the page could not be read through AT-SPI: {r.stderr.strip()[-2000:]}")
        return json.loads(r.stdout)

    def relaunch(self, args=()):
        """Starts the program again in this test's world (display, bus, home,
        temporary folder), without WebDriver, once the one started here has
        ended; answers a TarvikApp that reads the new program's windows from
        outside. It is stopped with this one; its output is passed on to the
        test's."""
        owner = self._owner or self
        proc = owner._spawn([self.binary, *args], self.env, output=True, die_with="TERM")
        owner._tails.append(_Tail(proc.stdout))
        other = TarvikApp.__new__(TarvikApp)
        other.__dict__.update(self.__dict__)
        other.driver, other._procs, other.root, other._output, other._tails = None, [], None, None, []
        other._pid, other._main_window, other._pid_file, other._owner = proc.pid, None, None, owner
        return other

    def launch(self, args, cwd=None, timeout=30):
        """Runs `tarvik args...` again on the same bus and display."""
        return subprocess.run([self.binary, *args], env=self.env, cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)

    def wait_exit(self, timeout=30):
        pid = self.pid
        wait_until(lambda: not _alive(pid), timeout, "the program to end")

    def exit_status(self):
        """How the program started by WebDriver ended (its exit code, or
        128 + the signal that ended it, as the shell reads it), once it has."""
        ended = wait_until(lambda: _read(self._exit_file), 10, "the program's exit status")
        return int(ended)

    def screenshot(self, path):
        self.driver.save_screenshot(path)

    # -- helpers ------------------------------------------------------------

    def _spawn(self, argv, env, output=False, die_with="KILL", **kw):
        """Starts `argv` in a process group of its own, its standard output
        and error into a pipe (output=True, read by the caller) or nowhere,
        never the test's own: whatever is left holding them cannot keep the
        test's output open. It gets `die_with` when this thread ends."""
        out = subprocess.PIPE if output else subprocess.DEVNULL
        err = subprocess.STDOUT if output else subprocess.DEVNULL
        proc = subprocess.Popen(["setpriv", f"--pdeathsig={die_with}", "--", *argv], env=env,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=err, process_group=0, **kw)
        self._procs.append(proc)
        return proc

    def _read_line_from(self, argv, env, option, what, timeout=30):
        """Starts `argv` with `option` + a pipe's descriptor appended and
        answers (process, the first line it writes there), which it must
        write within `timeout` s (`what` it is)."""
        read, write = os.pipe()
        try:
            proc = self._spawn([*argv, f"{option}{write}"], env, pass_fds=(write,))
        finally:
            os.close(write)
        try:
            return proc, read_line(read, timeout, what, proc)
        finally:
            os.close(read)

    def _start_xvfb(self):
        # -noreset: the server does not reset when its last client leaves (a
        # program started in that moment could not open the display).
        # -r: no key repeat. A key press is a press and a release from xdotool;
        # on a loaded machine the two can be more than the repeat delay apart,
        # and the server then types the key again and again ("Right" turning
        # several pages, "a" typed as "aaa").
        self._xvfb, number = self._read_line_from(
            ["Xvfb", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset", "-r", "-displayfd"],
            dict(os.environ), "", "Xvfb's display number")
        if not number:
            raise StartError(f"Xvfb did not start (exit code {self._xvfb.poll()})")
        return ":" + number

    def _start_bus(self, env):
        _, address = self._read_line_from(["dbus-daemon", "--session", "--nofork", "--nopidfile"], env,
                                          "--print-address=", "the session bus's address")
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        return address

    @staticmethod
    def _port_open(port):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            return False

    def _bridge_ready(self):
        try:
            return self.driver.execute_script(
                "return document.readyState === 'complete' && typeof window.__tarvik === 'object';")
        except Exception:
            return False

    def _find_pid(self):
        pid = _read(self._pid_file)
        return int(pid) if pid and pid.isdigit() else None

# Runs the program for WebKitWebDriver: notes its pid, passes the driver's
# end of the session on to it, and notes its exit status when it ends. It
# ends with the driver however that ends (first it starts itself again under
# setpriv, keeping its pid), and the program ends with it (SIGTERM).
_LAUNCHER = """#!/bin/sh
if [ -z "$TARVIK_E2E_GUARDED" ]; then
  TARVIK_E2E_GUARDED=1 exec setpriv --pdeathsig=KILL -- "$0" "$@"
fi
setpriv --pdeathsig=TERM -- "$TARVIK_E2E_PROGRAM" "$@" </dev/null &
child=$!
echo "$child" >"$TARVIK_E2E_PID.tmp" && mv "$TARVIK_E2E_PID.tmp" "$TARVIK_E2E_PID"
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
status=0
while kill -0 "$child" 2>/dev/null; do
  wait "$child"
  status=$?
done
echo "$status" >"$TARVIK_E2E_EXIT.tmp" && mv "$TARVIK_E2E_EXIT.tmp" "$TARVIK_E2E_EXIT"
exit "$status"
"""


def _read(path):
    """A small file's text without its line end, or None when there is none."""
    if not path:
        return None
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return None


class _Tail:
    """Passes a child's output on to this test's standard error line by line
    and keeps the last lines of it."""

    def __init__(self, stream, keep=60):
        self.stream = stream
        self._lines = deque(maxlen=keep)
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._pump, args=(stream,), daemon=True, name="program-output")
        self._thread.start()

    def _pump(self, stream):
        with stream:
            for raw in iter(stream.readline, b""):
                sys.stderr.buffer.write(raw)
                sys.stderr.buffer.flush()
                with self._lock:
                    self._lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def lines(self):
        with self._lock:
            return list(self._lines)

    def join(self):
        self._thread.join(5)


# Run in a process of its own, in the program's environment (its display and
# session bus, through which the accessibility bus is found).
_READ_ACCESSIBLES = r"""
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

pid = int(sys.argv[1])
STATES = {Atspi.StateType.SELECTED: "selected", Atspi.StateType.CHECKED: "checked",
          Atspi.StateType.PRESSED: "pressed", Atspi.StateType.FOCUSED: "focused"}

def text(a):
    try:
        n = Atspi.Text.get_character_count(a)
        return Atspi.Text.get_text(a, 0, n) if n > 0 else ""
    except Exception:
        return None

def document(a, depth=0):
    if a.get_role() == Atspi.Role.DOCUMENT_WEB:
        return a
    if depth > 12:
        return None
    for i in range(a.get_child_count()):
        found = document(a.get_child_at_index(i), depth + 1)
        if found:
            return found
    return None

out = []
def walk(a, depth):
    if len(out) > 50000:
        return
    states = a.get_state_set()
    out.append({"role": a.get_role_name(), "name": a.get_name(), "text": text(a), "depth": depth,
                "states": [name for s, name in STATES.items() if states.contains(s)]})
    for i in range(a.get_child_count()):
        child = a.get_child_at_index(i)
        if child is not None:
            walk(child, depth + 1)

desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_process_id() == pid:
        doc = document(app)
        if doc:
            walk(doc, 0)
print(json.dumps(out))
"""


# The drivers started and not yet stopped: stopped when the test program
# ends normally without having stopped them.
_LIVE = set()


@atexit.register
def _stop_live():
    for app in list(_LIVE):
        try:
            app.stop()
        except Exception as e:
            print(f"tarvik_driver: {e}", file=sys.stderr)


_Proc = collections.namedtuple("_Proc", "name state ppid pgid start")


def _stat(pid):
    """Process `pid` as /proc reads it (a _Proc), or None when there is none."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
        fields = stat.rsplit(")", 1)[1].split()
        return _Proc(stat[stat.index("(") + 1:stat.rindex(")")], fields[0], int(fields[1]), int(fields[2]),
                     int(fields[19]))
    except (OSError, IndexError, ValueError):
        return None


def _living():
    """{pid: _Proc} of the living processes."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            proc = _stat(entry)
            if proc is not None and proc.state != "Z":
                table[int(entry)] = proc
    return table


def _start_time(pid):
    """The start time of living process `pid`, or None."""
    proc = _stat(pid)
    return None if proc is None or proc.state == "Z" else proc.start


def _same(pid, start):
    """Whether `pid` lives and is still the process that started at `start`
    (None: whichever)."""
    now = _start_time(pid)
    return now is not None and (start is None or now == start)


def _signal(pid, sig):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass  # it has gone already


def _end(pid, start=None, timeout=10):
    """Ends process `pid` (if it is still the one started at `start`):
    SIGTERM, then SIGKILL after `timeout` s."""
    if not _same(pid, start):
        return
    _signal(pid, signal.SIGTERM)
    try:
        wait_until(lambda: not _same(pid, start), timeout, f"process {pid} to end")
    except TimeoutError:
        _signal(pid, signal.SIGKILL)
        wait_until(lambda: not _same(pid, start), 10, f"process {pid} to end after SIGKILL")


def _end_child(proc):
    """Ends and reaps a process started here: SIGTERM, then SIGKILL."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(10)


def _end_all(owned, timeout=10):
    """Kills whatever of `owned` ({pid: start time}) still runs, and waits
    until it has gone."""
    left = {pid: start for pid, start in owned.items() if _same(pid, start)}
    for pid in left:
        _signal(pid, signal.SIGKILL)
    wait_until(lambda: not any(_same(pid, start) for pid, start in left.items()), timeout,
               f"processes {sorted(left)} to end")
    for pid in left:
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass  # not this process's child: its own parent reaps it


def _children(parent):
    """(pid, name) of the living children of `parent`."""
    return [(pid, proc.name) for pid, proc in _living().items() if proc.ppid == parent]


def _alive(pid):
    return _start_time(pid) is not None


class OneWindow(unittest.TestCase):
    """Tests that share one program window, started for the class (`self.app`)."""

    @classmethod
    def setUpClass(cls):
        cls.app = TarvikApp().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.app.__exit__(None, None, None)
