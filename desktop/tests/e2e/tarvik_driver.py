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

Needs: WebKitWebDriver (webkit2gtk-driver), python3-selenium, xdotool, Xvfb,
dbus-daemon. The program is found in $TARVIK_BINARY, else build/desktop/tarvik.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))


class TarvikError(Exception):
    """A call the back end refused; str(e) is its error text, unchanged."""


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


class TarvikApp:
    def __init__(self, args=(), env=None, binary=None, start_timeout=60):
        self.binary = os.path.abspath(binary or default_binary())
        self.args = list(args)
        self.extra_env = dict(env or {})
        self.start_timeout = start_timeout
        self.driver = None
        self.env = None
        self.root = None
        self._procs = []  # started here, stopped in reverse order
        self._webdriver = None
        self._pid = None
        self._main_window = None

    # -- life ---------------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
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
        env.update(self.extra_env)  # the caller's word is last (even for the bus)
        self.env = env

        port = _free_port()
        self._webdriver = self._spawn(["WebKitWebDriver", f"--port={port}"], env)
        wait_until(lambda: self._port_open(port), 20, "WebKitWebDriver")
        options = Options()
        options.binary_location = self.binary
        for a in self.args:
            options.add_argument(a)
        options.set_capability("browserName", "tarvik")
        for legacy in ("version", "platform"):
            options._caps.pop(legacy, None)
        self.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=options)
        self.driver.set_script_timeout(120)
        wait_until(lambda: self._bridge_ready(), self.start_timeout, "the page and its bridge")

    def stop(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception:
                pass
            self.driver = None
        pid = self._pid
        if pid and _alive(pid):
            os.kill(pid, signal.SIGTERM)
            try:
                wait_until(lambda: not _alive(pid), 10, "the program to end")
            except TimeoutError:
                os.kill(pid, signal.SIGKILL)
        for proc in reversed(self._procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            if proc.stdout:
                proc.stdout.close()
        self._procs = []
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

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

    def windows(self):
        """The program's visible top-level windows (X ids), in stacking order."""
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                           env=self.env, capture_output=True, text=True, timeout=10)
        return r.stdout.split()

    def window_id(self):
        """Window "main" (the first window the program showed)."""
        if self._main_window is None:
            self._main_window = wait_until(lambda: (self.windows() or [None])[0], 20, "the tarvik window")
        return self._main_window

    def title(self, window=None):
        r = subprocess.run(["xdotool", "getwindowname", window or self.window_id()], env=self.env,
                           capture_output=True, text=True, timeout=10)
        return r.stdout.strip()

    def mark_title(self, text, window=None):
        """Sets the window's title behind the program's back: the next title
        the program sets shows that it has acted since."""
        subprocess.run(["xdotool", "set_window", "--name", text, window or self.window_id()], env=self.env,
                       check=True, timeout=10)

    def key(self, *keys, window=None, focus=True):
        """Presses keys in window "main", or in `window` (xdotool key names:
        "ctrl+o", "F10", "Return"); with focus=False where the keyboard is now
        (an open menu holds it)."""
        if focus:
            wid = window or self.window_id()
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=self.env, check=True, timeout=10)
        subprocess.run(["xdotool", "key", "--delay", "60", *keys], env=self.env, check=True, timeout=20)

    def type_text(self, text, window=None):
        """Types `text` key by key in window "main", or in `window`."""
        wid = window or self.window_id()
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=self.env, check=True, timeout=10)
        subprocess.run(["xdotool", "type", "--delay", "40", text], env=self.env, check=True, timeout=60)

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
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env,
                                  capture_output=True, text=True, timeout=10, check=True).stdout
        g = dict(line.split("=", 1) for line in geometry.split())
        g["Y"], g["HEIGHT"] = str(int(g["Y"]) + below), str(int(g["HEIGHT"]) - below)
        code = ("import gi, sys; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk;"
                "x, y, w, h = map(int, sys.argv[1:]);"
                "p = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h);"
                "n = p.get_n_channels(); b = p.get_pixels(); s = p.get_rowstride();"
                "print(len({bytes(b[r * s + c * n:r * s + c * n + 3]) for r in range(h) for c in range(w)}))")
        r = subprocess.run(["/usr/bin/python3", "-c", code, g["X"], g["Y"], g["WIDTH"], g["HEIGHT"]], env=self.env,
                           capture_output=True, text=True, timeout=30, check=True)
        return int(r.stdout.strip())

    def relaunch(self, args=()):
        """Starts the program again in this test's world (display, bus, home,
        temporary folder), without WebDriver, once the one started here has
        ended; answers a TarvikApp that reads the new program's windows from
        outside. It is stopped with this one."""
        proc = self._spawn([self.binary, *args], self.env)
        other = TarvikApp.__new__(TarvikApp)
        other.__dict__.update(self.__dict__)
        other.driver, other._procs, other.root = None, [], None
        other._pid, other._main_window = proc.pid, None
        return other

    def launch(self, args, cwd=None, timeout=30):
        """Runs `tarvik args...` again on the same bus and display."""
        return subprocess.run([self.binary, *args], env=self.env, cwd=cwd, capture_output=True,
                              text=True, timeout=timeout)

    def wait_exit(self, timeout=30):
        pid = self.pid
        wait_until(lambda: not _alive(pid), timeout, "the program to end")

    def screenshot(self, path):
        self.driver.save_screenshot(path)

    # -- helpers ------------------------------------------------------------

    def _spawn(self, argv, env, **kw):
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, **kw)
        self._procs.append(proc)
        return proc

    def _start_xvfb(self):
        read, write = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                    dict(os.environ), pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        return ":" + number

    def _start_bus(self, env):
        proc = self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"], env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = proc.stdout.readline().strip()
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
        target = os.path.realpath(self.binary)
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.path.realpath(f"/proc/{entry}/exe") != target:
                    continue
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            if ppid == self._webdriver.pid:
                return int(entry)
        return None


def _children(parent):
    """(pid, name) of the living children of `parent`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        state, ppid = stat.rsplit(")", 1)[1].split()[:2]
        if int(ppid) == parent and state != "Z":
            found.append((int(entry), name))
    return found


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False
