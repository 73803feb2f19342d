"""Time from the open command to page 1 painted and the audit summary shown,
in the real window, against the engine's "analyze" of the same file alone.

Usage: python3 scripts/bench_ui_open.py ROUNDS [PDF...]   (run by scripts/bench-ui-open.sh)

Every document gets a freshly started program: its first open starts the
engine too, as a user's first open does, and is printed on its own beside a
freshly started engine's first "analyze". Then ROUNDS opens of the same file
give the median, against the median of ROUNDS "analyze" requests on a warm
engine. The sample document comes first (its first open follows the
sample's creation, so the engine is already running).
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "desktop", "tests", "e2e"))
from tarvik_driver import TarvikApp, wait_until  # noqa: E402

JAR = os.path.join(ROOT, "engine", "target", "tarvik-engine-all.jar")


def engine_command(jar=JAR):
    """The engine's command line as the back end starts it (engine_bridge.cpp)."""
    args = ["java", "-Xmx768m", "-Djava.awt.headless=true", "-Dfile.encoding=UTF-8", "-Dstdout.encoding=UTF-8",
            "-Dstdin.encoding=UTF-8", "-Duser.language=en", "-Duser.country=US",
            "-XX:+DisplayVMOutputToStderr", "-Xlog:disable", "-Xlog:all=warning:stderr"]
    archive = os.path.splitext(jar)[0] + ".jsa"
    if os.path.isfile(archive):
        args += [f"-XX:SharedArchiveFile={archive}", "-Xlog:cds*=off"]
    return args + ["-jar", jar, "--daemon"]


def engine_analyze_ms(path, rounds, jar=JAR):
    """A fresh engine's first "analyze" (launch included) and the median of
    `rounds` more on the then warm engine, in milliseconds."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    start = time.perf_counter()
    proc = subprocess.Popen(engine_command(jar), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, env=env)
    times = []
    first = None
    try:
        for i in range(rounds + 1):
            line = json.dumps({"id": str(i + 1), "method": "analyze", "params": {"flavour": "ua1", "path": path}},
                              sort_keys=True)
            if i:
                start = time.perf_counter()
            proc.stdin.write(line + "\n")
            proc.stdin.flush()
            reply = json.loads(proc.stdout.readline())
            elapsed = (time.perf_counter() - start) * 1000
            if not reply.get("ok"):
                raise RuntimeError(reply.get("error"))
            if i:
                times.append(elapsed)
            else:
                first = elapsed
    finally:
        proc.stdin.close()
        proc.wait(30)
    return first, statistics.median(times)


# In the page: note the time, click "Open…", and watch every frame until the
# open has run (the busy strip came and went), page 1 of the new document is
# decoded (in either view) and the compliance strip shows.
WATCH = """
const name = arguments[0], done = arguments[arguments.length - 1];
const open = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open…');
const alt = 'Page 1 of ' + name;
let seenBusy = false;
const busyNow = () => !!document.querySelector('.strip-busy');
// The busy strip can come and go between two frames: watch the DOM itself.
const observer = new MutationObserver(() => { seenBusy = seenBusy || busyNow(); });
observer.observe(document.body, {childList: true, subtree: true});
const start = performance.now();
open.click();
const timer = setInterval(() => {
  const img = [...document.images].find((i) => i.alt === alt);
  const strip = document.querySelector('.strip-compliance');
  const finished = seenBusy && !busyNow() && img && img.complete && img.naturalWidth > 0 && strip;
  if (finished || performance.now() - start > 600000) {
    clearInterval(timer);
    observer.disconnect();
    if (!finished) done(-1);
    else requestAnimationFrame(() => done(performance.now() - start));
  }
}, 4);
"""


def ui_open_once(app, path):
    app.queue_dialog_answer(path)
    ms = app.driver.execute_async_script(WATCH, os.path.basename(path))
    if ms < 0:
        raise RuntimeError(f"{os.path.basename(path)}: page 1 and the audit summary did not appear")
    return ms


def page_view(app, view):
    """Reloads the page until it has started in `view` ("single" or "scroll", the
    default; the stored setting can be read before the write has reached storage)."""
    for _ in range(10):
        # The mark tells the old page from the reloaded one.
        app.driver.execute_script("window.__benchOldPage = true;"
                                  "localStorage.setItem('tarvik_page_scroll_mode_v1', arguments[0]);"
                                  " location.reload();", view)
        wait_until(lambda: app.driver.execute_script(
            "return !window.__benchOldPage &&"
            " [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Open…');"),
            60, "the reloaded page")
        if app.driver.execute_script("return localStorage.getItem('tarvik_page_scroll_mode_v1') === arguments[0];",
                                     view):
            return
    raise RuntimeError(f"the page did not start in the {view} view")


def ui_open_ms(path, rounds, sample=False, binary=None, jar=None, view="single"):
    """The first open in a fresh program and the median of `rounds` more, in `view`, in a
    window of `binary` (default: $TARVIK_BINARY or build/desktop/tarvik) whose engine is `jar`
    (default: the one the program finds itself)."""
    with TarvikApp(binary=binary, env={"TARVIK_ENGINE_JAR": jar} if jar else {}) as app:
        app.driver.set_script_timeout(900)
        if sample:
            # The sample is written by the back end; its path comes from its session.
            made = app.invoke("create_sample_document", {"flavour": "ua1"})["originalPath"]
            # A copy outlives the program's private home, for the engine's own timing.
            path = os.path.join(tempfile.mkdtemp(prefix="tarvik-bench-ui-"), os.path.basename(made))
            shutil.copyfile(made, path)
        page_view(app, view)
        first = ui_open_once(app, path)
        times = [ui_open_once(app, path) for _ in range(rounds)]
        pages = app.driver.execute_script(
            "return (document.querySelector('input[aria-label=\"Jump to page number\"]')"
            ".nextElementSibling || {}).textContent;")
    return path, first, statistics.median(times), pages.replace("/ ", "")


def measure_open(paths, rounds, binary=None, jar=None, view="single"):
    """For each file: (name, pages shown, median UI open ms, median warm analyze ms), each file
    in a freshly started window of `binary` whose engine is `jar`, in `view`."""
    rows = []
    for path in paths:
        path, _first, ui, pages = ui_open_ms(path, rounds, binary=binary, jar=jar, view=view)
        rows.append((os.path.basename(path), pages, ui, engine_analyze_ms(path, rounds, jar or JAR)[1]))
    return rows


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    docs = sys.argv[2:]
    print(f"{'file':<34}{'pages':>6}{'UI open ms':>12}{'analyze ms':>12}{'ratio':>8}"
          f"{'first UI ms':>13}{'first analyze ms':>18}{'ratio':>8}")
    for doc in [None] + docs:
        path, first, ui, pages = ui_open_ms(doc, rounds, sample=doc is None)
        engine_first, engine = engine_analyze_ms(path, rounds)
        first_cells = ("-", "-", "-") if doc is None else (f"{first:.0f}", f"{engine_first:.0f}",
                                                          f"{first / engine_first:.2f}")
        print(f"{os.path.basename(path):<34}{pages:>6}{ui:>12.0f}{engine:>12.0f}{ui / engine:>8.2f}"
              f"{first_cells[0]:>13}{first_cells[1]:>18}{first_cells[2]:>8}", flush=True)
    print(f"median of {rounds} rounds after the first open; UI open = open command to page 1 painted and the "
          f"audit summary shown (file dialog answered by the test switch), analyze = a warm engine process "
          f"alone; first = the first open in a freshly started program against a freshly started engine's "
          f"first analyze (launch included)")


if __name__ == "__main__":
    main()
