#!/usr/bin/python3
"""Scriptable stand-in for the analysis engine, for back-end tests.

Named by TARVIK_JAVA_BIN, it is started with the JVM arguments of the real
engine, ignores them except the path after "-jar", and speaks the engine's
protocol: one JSON request line in, one reply line out. What it answers is
read from a JSON scenario (see README.md in this folder): the file named by
TARVIK_FAKE_SCENARIO, else the file after "-jar" when it holds a JSON object,
else a built-in scenario that answers "ping".
"""

import fcntl
import json
import os
import shutil
import sys
import time

DEFAULT_SCENARIO = {
    "methods": {
        "ping": {
            "result": {
                "engine": "fake-engine",
                "verapdf": None,
                "rules": "fake rules",
                "pdfbox": "fake",
                "locale": "en-US",
            }
        }
    }
}

WAIT_LIMIT_S = 120.0


def load_scenario(args):
    path = os.environ.get("TARVIK_FAKE_SCENARIO")
    if not path and "-jar" in args:
        i = args.index("-jar")
        if i + 1 < len(args):
            path = args[i + 1]
    if path:
        try:
            with open(path, "rb") as f:
                data = json.loads(f.read().decode("utf-8"))
            if isinstance(data, dict):
                return data, path
        except (OSError, ValueError):
            pass
    return DEFAULT_SCENARIO, None


class State:
    """Counters shared by every fake engine process of one scenario file, so
    that sequences go on after the bridge starts a new process."""

    def __init__(self, path):
        self.path = path
        self.local = {"starts": 0, "counts": {}}

    def bump(self, key, name=None):
        """Returns the counter's value before adding one."""
        if self.path is None:
            return self._bump(self.local, key, name)
        with open(self.path, "a+") as f:
            fcntl.flock(f, fcntl.LOCK_EX)
            f.seek(0)
            text = f.read()
            try:
                data = json.loads(text) if text.strip() else {}
            except ValueError:
                data = {}
            data.setdefault("starts", 0)
            data.setdefault("counts", {})
            before = self._bump(data, key, name)
            f.seek(0)
            f.truncate()
            f.write(json.dumps(data))
            f.flush()
            return before

    @staticmethod
    def _bump(data, key, name):
        if name is None:
            before = data[key]
            data[key] = before + 1
        else:
            before = data[key].get(name, 0)
            data[key][name] = before + 1
        return before


def pick(entry, index):
    if isinstance(entry, list):
        if not entry:
            return {}
        return entry[min(index, len(entry) - 1)]
    return entry


def append_line(path, data):
    if not path:
        return
    with open(path, "ab") as f:
        f.write(data)


def write_out(data):
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()


def run_action(action, req_id, method, params):
    """Performs one scripted action. Returns normally after replying."""
    if not isinstance(action, dict):
        action = {}
    params = params if isinstance(params, dict) else {}

    if "touch" in action:
        with open(action["touch"], "a"):
            pass
    if "waitFor" in action:
        deadline = time.monotonic() + float(action.get("waitLimitS", WAIT_LIMIT_S))
        while not os.path.exists(action["waitFor"]):
            if time.monotonic() > deadline:
                sys.stderr.write("fake engine: gave up waiting for %s\n" % action["waitFor"])
                sys.stderr.flush()
                os._exit(97)
            time.sleep(0.01)
    if "sleepMs" in action:
        time.sleep(float(action["sleepMs"]) / 1000.0)

    copy_error = None
    if action.get("copy"):
        try:
            source = action["copy"] if isinstance(action["copy"], str) else params["inputPath"]
            shutil.copyfile(source, params["outputPath"])
        except (KeyError, TypeError, OSError) as e:
            copy_error = "fake engine: copy failed: %s" % e
    if "writeOutput" in action:
        try:
            with open(params["outputPath"], "wb") as f:
                f.write(str(action["writeOutput"]).encode("utf-8"))
        except (KeyError, TypeError, OSError) as e:
            copy_error = "fake engine: write failed: %s" % e

    if "stderrHolderS" in action:
        # A process that outlives this one and keeps its stderr open.
        import subprocess
        holder = subprocess.Popen(["sleep", str(action["stderrHolderS"])],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        if "holderPidFile" in action:
            with open(action["holderPidFile"], "w") as f:
                f.write(str(holder.pid))

    err = b""
    if "stderr" in action:
        err += str(action["stderr"]).encode("utf-8") * int(action.get("stderrRepeat", 1))
    if "stderrHex" in action:
        err += bytes.fromhex(action["stderrHex"])
    if err:
        sys.stderr.buffer.write(err)
        sys.stderr.buffer.flush()

    def envelope(extra):
        reply = {"id": req_id} if req_id is not None else {}
        reply.update(extra)
        return (json.dumps(reply, ensure_ascii=False, separators=(",", ":")) + "\n").encode("utf-8")

    if copy_error is not None and not any(k in action for k in ("error", "reply", "raw", "rawHex")):
        write_out(envelope({"ok": False, "error": copy_error}))
    elif "result" in action:
        write_out(envelope({"ok": True, "result": action["result"]}))
    elif "error" in action:
        write_out(envelope({"ok": False, "error": action["error"]}))
    elif "reply" in action:
        write_out((json.dumps(action["reply"], ensure_ascii=False, separators=(",", ":")) + "\n").encode("utf-8"))
    elif "raw" in action:
        write_out(str(action["raw"]).encode("utf-8"))
    elif "rawHex" in action:
        write_out(bytes.fromhex(action["rawHex"]))
    elif action.get("echo"):
        write_out(envelope({"ok": True, "result": {"id": req_id, "method": method, "params": params}}))
    elif action.get("noReply") or "exit" in action:
        pass
    else:
        write_out(envelope({"ok": True}))

    if "exit" in action:
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(int(action["exit"]))


def main():
    args = sys.argv[1:]
    scenario, scenario_path = load_scenario(args)
    state_path = os.environ.get("TARVIK_FAKE_STATE") or (scenario_path + ".state" if scenario_path else None)
    state = State(state_path)
    request_log = os.environ.get("TARVIK_FAKE_LOG") or scenario.get("requestLog")
    start_log = os.environ.get("TARVIK_FAKE_STARTS") or scenario.get("startLog")

    start_index = state.bump("starts")
    append_line(start_log, (json.dumps({
        "pid": os.getpid(),
        "argv": args,
        "lcAll": os.environ.get("LC_ALL"),
        "cwd": os.getcwd(),
        "start": start_index + 1,
    }) + "\n").encode("utf-8"))

    if "onStart" in scenario:
        action = pick(scenario["onStart"], start_index)
        if isinstance(action, dict) and action:
            run_action(dict(action, noReply=True), None, None, {})

    methods = scenario.get("methods", {})
    by_id = scenario.get("ids", {})
    stdin = sys.stdin.buffer
    while True:
        line = stdin.readline()
        if not line:
            return 0
        append_line(request_log, line)
        try:
            request = json.loads(line.decode("utf-8"))
        except ValueError:
            write_out(b'{"ok":false,"error":"fake engine: request is not JSON"}\n')
            continue
        if not isinstance(request, dict):
            write_out(b'{"ok":false,"error":"fake engine: request is not an object"}\n')
            continue
        req_id = request.get("id")
        method = request.get("method")
        params = request.get("params")
        if isinstance(req_id, str) and req_id in by_id:
            action = by_id[req_id]
        elif isinstance(method, str) and method in methods:
            action = pick(methods[method], state.bump("counts", method))
        elif "*" in methods:
            action = pick(methods["*"], state.bump("counts", "*"))
        else:
            action = {"error": "fake engine: no reply scripted for method %s" % method}
        run_action(action, req_id, method, params)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        os._exit(0)
