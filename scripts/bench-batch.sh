#!/bin/bash
# Benchmark of the batch jobs, through tarvik-cmd with the real engine and
# PDFium. Prints figures; asserts nothing.
#
# 1. Scan overhead: the folder scan of the whole test corpus against the
#    engine's bare "analyze" of the same files in a loop, on one bridge (one
#    warm engine) in alternating rounds (bench_batch); the fastest and the
#    median rounds (other work on the machine makes single rounds vary). The
#    scan's overhead per file should stay under 10 %.
# 2. A folder of 10,000 small generated PDFs (20 sub-folders of 500, the
#    scan's cap): a recursive scan of the whole folder (the walk meets all
#    10,000, the cap keeps 500), then a scan of each sub-folder, so that
#    every file is analysed; files per second. Then a batch auto-fix of one
#    500-file report; files per second.
# 3. Peak memory (VmHWM) of tarvik-cmd and of the engine process.
# 4. Cancel: the time from `cancel_batch_job` to the return of a running scan
#    and of a running batch auto-fix (several trials).
#
# Usage: scripts/bench-batch.sh [CORPUS] [ROUNDS]   (default: qa/corpus/verapdf-corpus, 5)
# Build directory: $TARVIK_BUILD_DIR, else build/ (built here if needed).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
CORPUS="${1:-$ROOT/qa/corpus/verapdf-corpus}"
ROUNDS="${2:-5}"
[[ -d "$CORPUS" ]] || { echo "no such folder: $CORPUS" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$ROOT/scripts/bench-build.sh"
bench_build "$ROOT" "$BUILD" "$work/build.log" tarvik-cmd bench_batch tarvik_engine_jar

export TARVIK_ENGINE_JAR="$ROOT/engine/target/tarvik-engine-all.jar"
export TARVIK_PDFIUM_DIR="$ROOT/desktop/libs/pdfium/lib"
export LC_ALL=C.UTF-8
export HOME="$work/home" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$TMPDIR"

echo "Batch benchmark (real engine and PDFium)"
echo
echo "1. Scan of the test corpus against a bare analyze loop (bench_batch, $ROUNDS rounds)"
"$BUILD/desktop/bench_batch" "$CORPUS" "$ROUNDS" ua1 | sed 's/^# /   /'
echo

python3 - "$BUILD/desktop/tarvik-cmd" "$work" "$ROOT" <<'PY'
import json, os, queue, statistics, subprocess, sys, threading, time

TARVIK_CMD, WORK = sys.argv[1], sys.argv[2]

# The PDF writer of the rendering fixtures (Helvetica as /F1).
import importlib.util
_spec = importlib.util.spec_from_file_location(
    "render_fixtures", os.path.join(sys.argv[3], "desktop", "tests", "fixtures", "render", "make_fixtures.py"))
render_fixtures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(render_fixtures)


def children(pid):
    out = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/status" % entry) as f:
                    if any(l.startswith("PPid:") and int(l.split()[1]) == pid for l in f):
                        out.append(int(entry))
            except OSError:
                pass
    return out


def peak_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Cmd:
    """tarvik-cmd with a reader thread: every line with its arrival time."""

    def __init__(self):
        self.p = subprocess.Popen([TARVIK_CMD], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        self.lines = queue.Queue()
        self.stray = []  # lines that are not JSON (none expected)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        previous = b""
        for raw in self.p.stdout:
            try:
                self.lines.put((time.monotonic(), json.loads(raw)))
            except ValueError:
                self.stray.append((raw, previous[:120], previous[-120:]))
            previous = raw

    def send(self, cmd, args=None, id=None):
        call = {"cmd": cmd, "args": args or {}}
        if id is not None:
            call["id"] = id
        self.p.stdin.write(json.dumps(call).encode("utf-8") + b"\n")
        self.p.stdin.flush()

    def next(self):
        return self.lines.get(timeout=3600)

    def call(self, cmd, args=None):
        """Answers (result, seconds, events)."""
        start = time.monotonic()
        self.send(cmd, args)
        events = 0
        while True:
            t, line = self.next()
            if "event" in line:
                events += 1
                continue
            if not line.get("ok"):
                raise SystemExit("%s failed: %s" % (cmd, line.get("error")))
            return line["result"], t - start, events

    def engine_pid(self):
        kids = children(self.p.pid)
        return kids[0] if kids else None

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=600)


def small_pdf(n, tagged):
    return render_fixtures.simple_doc(
        [(render_fixtures.LETTER, b"BT /F1 12 Tf 72 720 Td (Small document number %d) Tj ET" % n)],
        catalog_extra="/MarkInfo << /Marked true >> /Lang (en-US) " if tagged else "")


def ms(s):
    return "%.1f ms" % (s * 1000)


cmd = Cmd()

# 2. 10,000 small PDFs.
big = os.path.join(WORK, "ten-thousand")
gen = time.monotonic()
for i in range(10000):
    sub = os.path.join(big, "part-%02d" % (i // 500))
    if i % 500 == 0:
        os.makedirs(sub)
    with open(os.path.join(sub, "doc-%05d.pdf" % i), "wb") as f:
        f.write(small_pdf(i, i % 4 == 0))
print("2. 10,000 small PDFs through tarvik-cmd (generated in %.1f s, 20 folders of 500)" % (time.monotonic() - gen))
whole, seconds, events = cmd.call("batch_scan_folder", {"folderPath": big, "flavour": "ua1"})
print("   recursive scan of the whole folder: %d rows (cap 500) in %.2f s, %.0f files/s, %d progress events"
      % (whole["totalFiles"], seconds, whole["totalFiles"] / seconds, events))
total_files, total_seconds = 0, 0.0
reports = []
for k in range(20):
    r, seconds, _ = cmd.call("batch_scan_folder", {"folderPath": os.path.join(big, "part-%02d" % k), "flavour": "ua1"})
    total_files += r["totalFiles"]
    total_seconds += seconds
    reports.append(r)
print("   scans of the 20 folders: %d files in %.1f s, %.0f files/s (%s/file)"
      % (total_files, total_seconds, total_files / total_seconds, ms(total_seconds / total_files)))
fixed, seconds, events = cmd.call("batch_autofix_folder", {"report": reports[0], "outputDir": os.path.join(WORK, "out")})
done = sum(1 for f in fixed["files"] if f["fixedOutputPath"])
errors = sum(1 for f in fixed["files"] if f["error"])
print("   batch auto-fix of one folder: %d eligible, %d fixed, %d errors in %.1f s, %.1f files/s"
      % (events, done, errors, seconds, events / seconds if seconds else 0))
print()

# 3. Peak memory.
engine_pid = cmd.engine_pid()
print("3. Peak memory (VmHWM) after all of the above")
print("   tarvik-cmd : %7.1f MiB" % (peak_kib(cmd.p.pid) / 1024))
print("   engine     : %7.1f MiB" % (peak_kib(engine_pid) / 1024 if engine_pid else float("nan")))
print()


# 4. Cancel latency.
def cancel_trial(job, args, after_events):
    cmd.send(job, args, id="job")
    seen = 0
    sent = None
    acked = None
    while True:
        t, line = cmd.next()
        if "event" in line:
            seen += 1
            if seen == after_events and sent is None:
                sent = time.monotonic()
                cmd.send("cancel_batch_job", {}, id="cancel")
            continue
        if line.get("id") == "cancel":
            acked = t
            continue
        if line.get("id") == "job":
            if not line.get("ok"):
                raise SystemExit("%s failed: %s" % (job, line.get("error")))
            return (t - sent) if sent else None, (acked - sent) if acked and sent else None, line["result"]["cancelled"]


print("4. Cancel: from cancel_batch_job to the job's return (5 trials each)")
for job, args in (("batch_scan_folder", {"folderPath": os.path.join(big, "part-01"), "flavour": "ua1"}),
                  ("batch_autofix_folder", {"report": reports[1], "outputDir": os.path.join(WORK, "out-cancel")})):
    latencies, acks = [], []
    for trial in range(5):
        latency, ack, cancelled = cancel_trial(job, args, 20 + 10 * trial)
        if latency is not None and cancelled:
            latencies.append(latency)
            acks.append(ack)
    if latencies:
        print("   %-21s: median %s, max %s (cancel answered after median %s)"
              % (job, ms(statistics.median(latencies)), ms(max(latencies)), ms(statistics.median(acks))))
    else:
        print("   %-21s: the job ended before the cancel" % job)
if cmd.stray:
    print("tarvik-cmd wrote %d line(s) that are not JSON, the first: %r" % (len(cmd.stray), cmd.stray[0]))
cmd.close()
PY
