"""Time from the open command to page 1 painted and the audit summary shown,
in the real window, against the engine's "analyze" of the same file alone.

Usage: python3 scripts/bench_ui_open.py [ROUNDS]   (run by scripts/bench-ui-open.sh)
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "desktop", "tests", "e2e"))
from tarvik_driver import TarvikApp, wait_until  # noqa: E402

JAR = os.path.join(ROOT, "engine", "target", "tarvik-engine-all.jar")
# The engine's JVM arguments as the back end's bridge passes them.
ENGINE_ARGS = ["-Xmx768m", "-Djava.awt.headless=true", "-Dfile.encoding=UTF-8", "-Dstdout.encoding=UTF-8",
               "-Dstdin.encoding=UTF-8", "-Duser.language=en", "-Duser.country=US"]


def write_pages_pdf(path, pages):
    """A plain PDF of `pages` Letter pages, each with a few lines of text."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for n in range(1, pages + 1):
        text = "".join(f"BT /F1 12 Tf 72 {720 - 18 * i} Td (Page {n}, line {i + 1}: benchmark text for Tarvik.) Tj ET\n"
                       for i in range(20))
        objects.append(f"<< /Length {len(text)} >>\nstream\n{text}endstream")
        content = len(objects)
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       f"/Resources << /Font << /F1 3 0 R >> >> /Contents {content} 0 R >>")
        kids.append(f"{len(objects)} 0 R")
    objects[1] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {pages} >>"
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{i} 0 obj\n{body}\nendobj\n".encode("latin-1")
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    out += "".join(f"{o:010d} 00000 n \n" for o in offsets).encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as f:
        f.write(out)


def engine_analyze_ms(path, rounds, jar=JAR):
    """Median milliseconds of "analyze" on a warm engine process started as the bridge starts it."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    proc = subprocess.Popen(["java", *ENGINE_ARGS, "-jar", jar, "--daemon"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    times = []
    try:
        for i in range(rounds + 1):  # the first one warms the engine up
            line = json.dumps({"id": str(i + 1), "method": "analyze", "params": {"flavour": "ua1", "path": path}},
                              sort_keys=True)
            start = time.perf_counter()
            proc.stdin.write(line + "\n")
            proc.stdin.flush()
            reply = json.loads(proc.stdout.readline())
            elapsed = (time.perf_counter() - start) * 1000
            if not reply.get("ok"):
                raise RuntimeError(reply.get("error"))
            if i:
                times.append(elapsed)
    finally:
        proc.stdin.close()
        proc.wait(30)
    return statistics.median(times)


# In the page: note the time, click "Open…", and watch every frame until the
# open has run (the busy strip came and went), page 1 of the new document is
# decoded in the single-page view and the compliance strip shows.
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
  if (finished || performance.now() - start > 300000) {
    clearInterval(timer);
    observer.disconnect();
    if (!finished) done(-1);
    else requestAnimationFrame(() => done(performance.now() - start));
  }
}, 4);
"""


def ui_open_ms(app, path, rounds):
    name = os.path.basename(path)
    times = []
    for i in range(rounds + 1):
        app.queue_dialog_answer(path)
        ms = app.driver.execute_async_script(WATCH, name)
        if ms < 0:
            raise RuntimeError(f"{name}: page 1 and the audit summary did not appear")
        if i:
            times.append(ms)
    return statistics.median(times)


def single_page_mode(app):
    """Single-page view, so that "page 1 painted" means the one page shown."""
    app.driver.execute_script("localStorage.setItem('tarvik_page_scroll_mode_v1', 'single'); location.reload();")
    wait_until(lambda: app.driver.execute_script(
        "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Open…');"),
        60, "the reloaded page")


def shown_pages(app):
    pages = app.driver.execute_script(
        "return (document.querySelector('input[aria-label=\"Jump to page number\"]')"
        ".nextElementSibling || {}).textContent;")
    return (pages or "").replace("/ ", "")


def measure_open(paths, rounds, binary=None, jar=None, with_sample=False):
    """For each file: (name, pages shown, median UI open ms, median analyze ms), in a window of
    `binary` (default: $TARVIK_BINARY or build/desktop/tarvik) whose engine is `jar` (default:
    the one the program finds itself; the warm engine alone runs the same jar). With
    `with_sample`, the sample document comes first."""
    env = {"TARVIK_ENGINE_JAR": jar} if jar else {}
    rows = []
    with TarvikApp(binary=binary, env=env) as app:
        if with_sample:
            # The sample is written by the back end; its path comes from its session.
            paths = [app.invoke("create_sample_document", {"flavour": "ua1"})["originalPath"], *paths]
        app.driver.set_script_timeout(600)
        single_page_mode(app)
        for path in paths:
            ui = ui_open_ms(app, path, rounds)
            engine = engine_analyze_ms(path, rounds, jar or JAR)
            rows.append((os.path.basename(path), shown_pages(app), ui, engine))
    return rows


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    work = tempfile.mkdtemp(prefix="tarvik-bench-ui-")
    big = os.path.join(work, "generated-200-pages.pdf")
    write_pages_pdf(big, 200)
    rows = measure_open([big], rounds, with_sample=True)
    print(f"{'file':<34}{'pages':>6}{'UI open ms':>12}{'analyze ms':>12}{'ratio':>8}")
    for name, pages, ui, engine in rows:
        print(f"{name:<34}{pages:>6}{ui:>12.0f}{engine:>12.0f}{ui / engine:>8.2f}")
    print(f"median of {rounds} rounds after one warm-up; UI open = open command to page 1 painted and the "
          f"audit summary shown (file dialog answered by the test switch), analyze = a warm engine process alone")


if __name__ == "__main__":
    main()
