#!/bin/bash
# Figures of the installed copy: the size of the installed tree (and of its
# parts) and of the Debian package; the cold start to the first command
# answered, installed copy (bundled jlink runtime) against the development
# build (system JDK, jar and PDFium from the source tree), measured by
# scripts/bench-startup.sh (tarvik until the page's first call is answered,
# under Xvfb; tarvik-cmd until engine_ping is answered); and the wall time of
# the packaged self-test. "Cold" means a new process and a new engine each
# time; the page cache is left as it is.
#
# Usage: scripts/bench-install.sh [RUNS]   (default 5; builds first)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
RUNS="${1:-5}"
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

# Start-up of the installed programs against the development build's, by
# the start-up benchmark: a build folder whose programs are the installed
# ones (links: each still finds its resources beside its real path).
mkdir -p "$work/installed-build/desktop"
ln -s "$prefix/bin/tarvik" "$work/installed-build/desktop/tarvik"
ln -s "$prefix/bin/tarvik-cmd" "$work/installed-build/desktop/tarvik-cmd"
echo "== Cold start, installed copy (bundled runtime; no TARVIK_* variables)"
env -u TARVIK_ENGINE_JAR -u TARVIK_JAVA_BIN -u TARVIK_PDFIUM_DIR TARVIK_BUILD_DIR="$work/installed-build" \
  bash "$ROOT/scripts/bench-startup.sh" "$RUNS"
echo "== Cold start, development build (system JDK, resources from the source tree)"
env -u TARVIK_ENGINE_JAR -u TARVIK_JAVA_BIN -u TARVIK_PDFIUM_DIR TARVIK_BUILD_DIR="$BUILD" \
  bash "$ROOT/scripts/bench-startup.sh" "$RUNS"

# The whole packaged self-test (engine, sample, analysis, render, OCR).
self_test_ms() {
  local t0 t1
  mkdir -p "$work/st"
  t0=$(date +%s%3N)
  TMPDIR="$work/st" OMP_THREAD_LIMIT=1 timeout 300 "$@" >/dev/null
  t1=$(date +%s%3N)
  echo $((t1 - t0))
}
echo "== Packaged self-test, wall time of one run"
printf '%-34s %s ms\n' "installed copy (--strict-packaged)" \
  "$(self_test_ms env -u TARVIK_ENGINE_JAR -u TARVIK_JAVA_BIN -u TARVIK_PDFIUM_DIR "$prefix/bin/tarvik" --self-test --strict-packaged)"
printf '%-34s %s ms\n' "development build" \
  "$(self_test_ms env -u TARVIK_ENGINE_JAR -u TARVIK_JAVA_BIN -u TARVIK_PDFIUM_DIR "$BUILD/desktop/tarvik" --self-test)"
