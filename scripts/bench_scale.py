"""The studio at document scale, before and after: structure edits, revalidation,
the automatic fix and the file's growth through `tarvik-cmd`, and the open in the
window, on generated tagged documents (run by scripts/bench-scale.sh).

Usage: python3 scripts/bench_scale.py --work DIR --side NAME:CMD:TARVIK:JAR [--side …]
           [--rounds N] [--open-rounds N] [--no-window] [--no-autofix] DOC.pdf…

Each side is a build: its `tarvik-cmd`, its `tarvik` and its engine jar. The
sides run in alternating order within each round (one side's document session
beside the other's), so that a change of load touches both alike. Per document
and side it measures (medians over the rounds):

  analyze       "analyze" on a warm engine process alone (the bridge's JVM arguments)
  revalidate    the `revalidate` command (a full analysis through the back end)
  markArtifact  `mark_node_as_artifact` of one paragraph
  markArtifact2 a second one right after the first
  undo          `undo_edit` of the second (back to the first edit's snapshot)
  redo          `redo_edit` right after (to the second's again); then both edits are undone,
                not timed
  changeNodeTag `change_node_tag` of one paragraph to H3, right after those undos (then undone):
                where the undos were answered without the engine, it last read another snapshot
                and reads this one afresh
  pausedEdit    `change_node_tag` of another paragraph after an undo and a pause as long as the
                last revalidation twice plus 1.5 s (then undone): the back end lets the engine
                read the snapshot made current while the user pauses
                (TARVIK_WARM_ENGINE_WHEN_IDLE=1, as in the desktop program)
  autofix       `run_autofix` once (then undone)
  open          in the window: the open command to page 1 painted and the summary shown, in the
                single-page view and in the scroll view (the default)
  growth        bytes the edit added to the file (the exported snapshot against its input);
                every edited file is also checked with `qpdf --check`
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench_ui_open  # noqa: E402


class Cmd:
    """One `tarvik-cmd` process: one call at a time, answered before the next."""

    def __init__(self, binary, jar, env):
        # Answers are read a megabyte at a time: read 8 KB at a time, the tens of megabytes
        # of an analysis cost this reader thousands of reads, timed as if the back end's.
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=dict(env, TARVIK_ENGINE_JAR=jar),
                                     bufsize=1 << 20)

    def call(self, cmd, args=None):
        """(milliseconds from the call written to its answer read, the answer's result)."""
        line = json.dumps({"cmd": cmd, "args": args or {}}) + "\n"
        start = time.perf_counter()
        self.proc.stdin.write(line.encode())
        self.proc.stdin.flush()
        while True:
            raw = self.proc.stdout.readline()
            if not raw:
                raise RuntimeError(f"tarvik-cmd ended during {cmd}")
            if raw.startswith(b'{"event"'):
                continue
            ms = (time.perf_counter() - start) * 1000
            reply = json.loads(raw)
            if not reply.get("ok"):
                raise RuntimeError(f"{cmd} failed: {reply.get('error')}")
            return ms, reply.get("result")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(120)


def paragraph_ids(session):
    """Four paragraphs near the middle of the document (ids as the analysis gives them)."""
    blocks = [b for b in session["analysis"]["inspection"]["readingOrder"] if b["tag"] == "P"]
    mid = len(blocks) // 2
    return tuple(blocks[mid + k]["nodeId"] for k in (0, 9, 18, 27))


def qpdf_problems(path):
    """'' when qpdf finds the file sound, else what it reports (its warnings and errors)."""
    if not shutil.which("qpdf"):
        return "qpdf is not installed"
    r = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True)
    if r.returncode == 0:
        return ""
    said = [l.replace(path + ": ", "") for l in (r.stderr + r.stdout).splitlines() if l.startswith(("WARNING", "ERROR", "qpdf:"))]
    return "; ".join(said) or f"exit {r.returncode}"


class Side:
    def __init__(self, spec):
        self.name, self.cmd, self.tarvik, self.jar = spec.split(":", 3)


def measure_doc(doc, sides, args, env):
    """{side: {figure: [values]}} for one document, and the qpdf complaints."""
    figures = {s.name: {} for s in sides}
    problems = []
    input_size = os.path.getsize(doc)
    sessions = {}
    for s in sides:
        s.proc = Cmd(s.cmd, s.jar, env)
        _, session = s.proc.call("open_document", {"path": doc, "flavour": "ua1"})
        sessions[s.name] = session
    ids = paragraph_ids(sessions[sides[0].name])

    def add(side, key, value):
        figures[side.name].setdefault(key, []).append(value)

    def exported(side, tag):
        out = os.path.join(args.work, f"{side.name}-{tag}.pdf")
        side.proc.call("export_pdf", {"destPath": out})
        problem = qpdf_problems(out)
        if problem:
            problems.append(f"{side.name} {os.path.basename(doc)} {tag}: {problem}")
        return os.path.getsize(out)

    try:
        for r in range(args.rounds):
            order = sides if r % 2 == 0 else list(reversed(sides))
            for s in order:
                add(s, "revalidate", s.proc.call("revalidate", {"flavour": "ua1"})[0])
                add(s, "markArtifact", s.proc.call("mark_node_as_artifact", {"nodeId": ids[0], "flavour": "ua1"})[0])
                first = exported(s, "artifact")
                add(s, "markArtifact2", s.proc.call("mark_node_as_artifact", {"nodeId": ids[1], "flavour": "ua1"})[0])
                second = exported(s, "artifact2")
                add(s, "undo", s.proc.call("undo_edit", {"flavour": "ua1"})[0])
                add(s, "redo", s.proc.call("redo_edit", {"flavour": "ua1"})[0])
                s.proc.call("undo_edit", {"flavour": "ua1"})
                s.proc.call("undo_edit", {"flavour": "ua1"})
                add(s, "changeNodeTag", s.proc.call("change_node_tag", {"nodeId": ids[2], "newTag": "H3", "flavour": "ua1"})[0])
                retag = exported(s, "retag")
                s.proc.call("undo_edit", {"flavour": "ua1"})
                time.sleep(1.5 + 2 * figures[s.name]["revalidate"][-1] / 1000)
                add(s, "pausedEdit", s.proc.call("change_node_tag", {"nodeId": ids[3], "newTag": "H3", "flavour": "ua1"})[0])
                s.proc.call("undo_edit", {"flavour": "ua1"})
                if r == 0:
                    add(s, "growth.markArtifact", first - input_size)
                    add(s, "growth.markArtifact2", second - first)
                    add(s, "growth.changeNodeTag", retag - input_size)
        if args.autofix:
            for s in sides:
                add(s, "autofix", s.proc.call("run_autofix", {"flavour": "ua1"})[0])
                s.proc.call("undo_edit", {"flavour": "ua1"})
    finally:
        for s in sides:
            s.proc.close()
    for s in sides:
        add(s, "analyze", bench_ui_open.engine_analyze_ms(doc, args.rounds, s.jar)[1])
    return figures, problems


WINDOW_VIEWS = ("single", "scroll")


def measure_window(docs, sides, args):
    """{side: {(document name, view): open ms}}; a document the window failed on is left out
    (the table prints n/a there) and the failure is printed, so that the other figures still show."""
    out = {s.name: {} for s in sides}
    for s in sides:
        for doc in docs:
            for view in WINDOW_VIEWS:
                try:
                    for name, _pages, ui, _engine in bench_ui_open.measure_open([doc], args.open_rounds, s.tarvik,
                                                                                s.jar, view):
                        out[s.name][(name, view)] = ui
                except Exception as e:  # noqa: BLE001 - a crashed page must not lose the other figures
                    print(f"the window failed on {os.path.basename(doc)} ({s.name}, {view} view): "
                          f"{str(e).splitlines()[0] if str(e) else type(e).__name__}", flush=True)
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--work", required=True)
    p.add_argument("--side", action="append", required=True)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--open-rounds", type=int, default=2)
    p.add_argument("--no-window", dest="window", action="store_false")
    p.add_argument("--no-autofix", dest="autofix", action="store_false")
    p.add_argument("docs", nargs="+")
    args = p.parse_args()
    sides = [Side(s) for s in args.side]
    env = dict(os.environ, LC_ALL="C.UTF-8", TARVIK_WARM_ENGINE_WHEN_IDLE="1")

    results = {}
    problems = []
    for doc in args.docs:
        print(f"measuring {os.path.basename(doc)}…", flush=True)
        results[doc], found = measure_doc(doc, sides, args, env)
        problems += found
    window = measure_window(args.docs, sides, args) if args.window else None

    med = statistics.median
    rows = [
        ("one structure edit: markArtifact, ms", lambda f, d: med(f["markArtifact"])),
        ("one structure edit: changeNodeTag (after undos), ms", lambda f, d: med(f["changeNodeTag"])),
        ("  a second markArtifact right after, ms", lambda f, d: med(f["markArtifact2"])),
        ("  changeNodeTag after an undo and a pause, ms", lambda f, d: med(f["pausedEdit"])),
        ("undo of the second markArtifact, ms", lambda f, d: med(f["undo"])),
        ("redo of it, ms", lambda f, d: med(f["redo"])),
        ("engine analyze alone, ms", lambda f, d: med(f["analyze"])),
        ("revalidate, ms", lambda f, d: med(f["revalidate"])),
        ("markArtifact / analyze", lambda f, d: med(f["markArtifact"]) / med(f["analyze"])),
        ("changeNodeTag / analyze", lambda f, d: med(f["changeNodeTag"]) / med(f["analyze"])),
        ("changeNodeTag after a pause / analyze", lambda f, d: med(f["pausedEdit"]) / med(f["analyze"])),
        ("undo / analyze", lambda f, d: med(f["undo"]) / med(f["analyze"])),
        ("redo / analyze", lambda f, d: med(f["redo"]) / med(f["analyze"])),
        ("markArtifact / revalidate", lambda f, d: med(f["markArtifact"]) / med(f["revalidate"])),
        ("changeNodeTag / revalidate", lambda f, d: med(f["changeNodeTag"]) / med(f["revalidate"])),
    ]
    if window:
        for view, text in (("single", "single-page view"), ("scroll", "scroll view")):
            rows += [((f"open in the window, {text}, ms", view), lambda f, d: d),
                     ((f"open in the window, {text} / analyze", view), lambda f, d: d / med(f["analyze"]))]
    if args.autofix:
        rows += [("run_autofix, ms", lambda f, d: med(f["autofix"])),
                 ("run_autofix / analyze", lambda f, d: med(f["autofix"]) / med(f["analyze"]))]
    rows += [
        ("growth per markArtifact (first edit), KB", lambda f, d: f["growth.markArtifact"][0] / 1024),
        ("growth per markArtifact (second edit), KB", lambda f, d: f["growth.markArtifact2"][0] / 1024),
        ("growth per changeNodeTag, KB", lambda f, d: f["growth.changeNodeTag"][0] / 1024),
    ]
    cols = [(doc, s.name) for doc in args.docs for s in sides]
    print()
    print(f"{'':<50}" + "".join(f"{os.path.basename(d)[:-4] + ' ' + n:>22}" for d, n in cols))
    for label, fn in rows:
        label, view = label if isinstance(label, tuple) else (label, None)
        cells = []
        for doc, name in cols:
            d = window[name].get((os.path.basename(doc), view)) if view else None
            if view and d is None:
                cells.append(f"{'n/a':>22}")
                continue
            v = fn(results[doc][name], d)
            cells.append(f"{v:>22.2f}" if isinstance(v, float) and v < 10 else f"{v:>22.0f}")
        print(f"{label:<50}" + "".join(cells))
    print(f"\nmedians of {args.rounds} rounds (autofix once, the window {args.open_rounds} rounds after a warm-up); "
          "edits, undo, redo and revalidation through tarvik-cmd, from the call to its answer")
    print("qpdf --check of every edited file: " + ("all sound" if not problems else ""))
    for p in sorted(set(problems)):
        print("  " + p)


if __name__ == "__main__":
    main()
