#!/bin/bash
# Start-up benchmark: a cold start of the desktop program `tarvik` until the
# page's first call is answered, against `tarvik-cmd` answering engine_ping
# (which starts the engine, the floor of any start that asks it something).
#
# Each run is a new process with an empty HOME. tarvik runs with
# TARVIK_STARTUP_PROBE=1, which makes it report the first answer and end.
# Prints the median of RUNS runs of each (wall time from launch to exit) and
# their ratio.
#
# Usage: scripts/bench-startup.sh [RUNS]   (default 5)
# Build directory: $TARVIK_BUILD_DIR, else build/ (built here if needed).
# Without a display it starts its own Xvfb (and runs under dbus-run-session).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
RUNS="${1:-5}"
export LC_ALL=C.UTF-8 OMP_THREAD_LIMIT=1

if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" && -z "${TARVIK_BENCH_WRAPPED:-}" ]]; then
  export TARVIK_BENCH_WRAPPED=1
  exec timeout 1800 dbus-run-session -- bash "$0" "$@" 2> >(grep -v -e dbus-daemon -e SpiRegistry >&2)
fi

if [[ ! -x "$BUILD/desktop/tarvik" || ! -x "$BUILD/desktop/tarvik-cmd" ]]; then
  bash "$ROOT/scripts/build.sh" >/dev/null
fi
work="$(mktemp -d)"
# WebKit's helper processes may still be writing their caches for a moment.
clean() { rm -rf "$1" 2>/dev/null || { sleep 1; rm -rf "$1" 2>/dev/null; } || true; }
xvfb_pid=""
trap '[[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null; clean "$work"' EXIT
if [[ -z "${DISPLAY:-}" ]]; then
  # Xvfb picks a free display itself and tells which.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$work/display")"
fi

now_ms() { date +%s%3N; }
median() { sort -n | awk '{a[NR]=$1} END{print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

: >"$work/desktop.txt"
: >"$work/cmd.txt"
for ((i = 1; i <= RUNS; i++)); do
  clean "$work/home"
  mkdir -p "$work/home"
  t0=$(now_ms)
  HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" \
    TARVIK_STARTUP_PROBE=1 timeout 120 "$BUILD/desktop/tarvik" 2>"$work/probe.txt" >/dev/null \
    || { echo "tarvik failed:" >&2; cat "$work/probe.txt" >&2; exit 1; }
  t1=$(now_ms)
  grep -q 'startup-probe: first call answered' "$work/probe.txt" \
    || { echo "tarvik ended without answering a call:" >&2; cat "$work/probe.txt" >&2; exit 1; }
  echo $((t1 - t0)) >>"$work/desktop.txt"

  t0=$(now_ms)
  out=$(echo '{"cmd":"engine_ping"}' | timeout 120 "$BUILD/desktop/tarvik-cmd")
  t1=$(now_ms)
  [[ "$out" == *'"ok":true'* ]] || { echo "tarvik-cmd failed: $out" >&2; exit 1; }
  echo $((t1 - t0)) >>"$work/cmd.txt"
done

desktop=$(median <"$work/desktop.txt")
cmd=$(median <"$work/cmd.txt")
echo "Start-up, median of $RUNS runs (launch to exit):"
echo "  tarvik, until the page's first call is answered: ${desktop} ms  (runs: $(paste -sd' ' "$work/desktop.txt"))"
echo "  tarvik-cmd, until engine_ping is answered:        ${cmd} ms  (runs: $(paste -sd' ' "$work/cmd.txt"))"
awk -v a="$desktop" -v b="$cmd" 'BEGIN { if (b > 0) printf "  ratio tarvik / tarvik-cmd: %.2f\n", a / b }'
