#!/bin/bash
# UI open benchmark: in the real window, from the open command to page 1
# painted and the audit summary shown, for the sample document and for
# generated tagged reports (the engine's benchmark documents) of 1,000 and
# 5,000 pages, against the engine's "analyze" of the same file on a warm
# engine process alone. Prints the medians and their ratio, and the first
# open of each document in a freshly started program (its engine starts with
# that open) against a freshly started engine's first "analyze".
#
# Usage: scripts/bench-ui-open.sh [ROUNDS] [PAGES...]   (default: 5 1000 5000)
# Build directory: $TARVIK_BUILD_DIR, else build/ (built here if needed).
# The driver starts its own Xvfb when there is no display, and the program
# gets its own session bus.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
ROUNDS="${1:-5}"
shift || true
PAGES=("$@")
[[ ${#PAGES[@]} -gt 0 ]] || PAGES=(1000 5000)
export LC_ALL=C.UTF-8 OMP_THREAD_LIMIT=1
if [[ ! -x "$BUILD/desktop/tarvik" || ! -f "$ROOT/engine/target/tarvik-engine-all.jar" ]]; then
  bash "$ROOT/scripts/build.sh" >/dev/null
fi
JAR="$ROOT/engine/target/tarvik-engine-all.jar"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The documents: the engine's own generator of tagged reports (never committed).
T="$ROOT/engine/src/test/java/tarvik/engine/fixtures"
javac -nowarn -encoding UTF-8 --release 17 -d "$work/gen" -cp "$JAR" "$T/BenchDocuments.java"
cat >"$work/MakeTagged.java" <<'JAVA'
public class MakeTagged {
    public static void main(String[] a) throws Exception {
        tarvik.engine.fixtures.BenchDocuments.tagged(new java.io.File(a[0]), Integer.parseInt(a[1]));
    }
}
JAVA
javac -nowarn -d "$work/gen" -cp "$work/gen:$JAR" "$work/MakeTagged.java"
docs=()
for n in "${PAGES[@]}"; do
  doc="$work/tagged-$(printf '%05d' "$n")-pages.pdf"
  java -Djava.awt.headless=true -cp "$work/gen:$JAR" MakeTagged "$doc" "$n"
  docs+=("$doc")
done

export TARVIK_BINARY="$BUILD/desktop/tarvik"
timeout 7200 /usr/bin/python3 "$ROOT/scripts/bench_ui_open.py" "$ROUNDS" "${docs[@]}"
