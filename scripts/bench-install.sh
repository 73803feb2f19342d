#!/bin/bash
# Figures of the installed copy: the size of the installed tree (and of its
# parts) and of the Debian package, and the cold start to the first command
# answered (tarvik-cmd engine_ping: process start, engine start, one reply),
# installed copy (bundled jlink runtime) against the development build
# (system JDK, jar and PDFium from the source tree). "Cold" means a new
# process and a new engine each time; the page cache is left as it is.
#
# Usage: scripts/bench-install.sh [RUNS]   (default 10; builds first)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
RUNS="${1:-10}"
bash "$ROOT/scripts/build.sh" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/opt/tarvik"
cmake --install "$BUILD" --prefix "$prefix" --strip >/dev/null
(cd "$BUILD" && cpack -G DEB -B "$work/deb" >/dev/null 2>&1)
deb="$(ls "$work"/deb/tarvik_*.deb)"

mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
size() { du -sb "$1" | cut -f1; }
echo "== Size"
printf '%-34s %s\n' "installed tree" "$(mib "$(size "$prefix")")"
for part in bin lib/tarvik/engine/jre lib/tarvik/engine/tarvik-engine-all.jar lib/tarvik/pdfium share; do
  [[ -e "$prefix/$part" ]] && printf '  %-32s %s\n' "$part" "$(mib "$(size "$prefix/$part")")"
done
printf '%-34s %s\n' "$(basename "$deb")" "$(mib "$(stat -c %s "$deb")")"
printf '%-34s %s\n' "runtime modules" "$(tr '\n' ' ' < "$prefix/lib/tarvik/engine/jre/tarvik-modules")"

# Milliseconds from starting the program to reading its answer to one
# engine_ping, median and slowest of RUNS.
first_answer_ms() {
  python3 - "$RUNS" "$@" <<'PY'
import statistics, subprocess, sys, time
runs, cmd = int(sys.argv[1]), sys.argv[2:]
times = []
for _ in range(runs):
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    p.stdin.write(b'{"cmd":"engine_ping"}\n'); p.stdin.flush()
    line = p.stdout.readline()
    times.append((time.monotonic() - t0) * 1000)
    p.stdin.close(); p.wait()
    assert b'"ok":true' in line, line
print("median %.0f ms, slowest %.0f ms (%d runs)" % (statistics.median(times), max(times), runs))
PY
}
mkdir -p "$work/empty-bin" "$work/tmp"
echo "== Cold start to the first command answered (tarvik-cmd engine_ping)"
printf '%-34s %s\n' "installed copy" \
  "$(first_answer_ms env -i HOME="$work" TMPDIR="$work/tmp" PATH="$work/empty-bin" LANG=C.UTF-8 "$prefix/bin/tarvik-cmd")"
printf '%-34s %s\n' "development build" \
  "$(first_answer_ms env -u TARVIK_ENGINE_JAR -u TARVIK_JAVA_BIN -u TARVIK_PDFIUM_DIR "$BUILD/desktop/tarvik-cmd")"
