#!/bin/bash
# Benchmark of the engine's "analyze" against a bare PDFBox load, before and after:
# the engine of a git revision (default: the one before the single content pass) and
# the engine of the working tree, each run with the bridge's own JVM arguments.
#
# It generates its documents (never committed): tagged reports of 10 to 10,000 pages
# and an untagged 700-page draft in three embedded fonts. Per document it prints the
# median time of a bare PDFBox load and of a whole "analyze" request in a warm engine,
# their ratio (the goal is at most 3) and the most heap the request still held after a
# garbage collection; then the page loops of a 10,000-page document (doc.getPage(i)
# against the iterator, and "markUntaggedArtifact" over every page); then the cold
# start, launch to the first "ping" reply, without and with the class-data archive.
#
# Usage: scripts/bench-analyze.sh [BEFORE_REV] [ROUNDS] [STARTS]   (default: 6ce8d4e, 3, 10)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BEFORE="${1:-6ce8d4e}"
ROUNDS="${2:-3}"
STARTS="${3:-10}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$ROOT/scripts/bench-engines.sh"
build_bench_engines "$BEFORE"

echo "generating the documents…"
LC_ALL=C.UTF-8 java -Xmx2g -Djava.awt.headless=true -cp "$(cp_of after)" tarvik.engine.model.AnalyzeBench docs "$work/docs" 2>/dev/null
ls -s --block-size=K "$work/docs" | tail -n +2 | sed 's/^/  /'

for side in before after; do
  echo "analyze, $side:"
  LC_ALL=C.UTF-8 timeout 3600 java "${ARGS[@]}" -cp "$(cp_of $side)" tarvik.engine.model.AnalyzeBench run "$work/docs" "$ROUNDS" \
    2>/dev/null | tee "$work/$side.figures" | grep -v '^FIGURE' | sed 's/^/  /' || true
  echo "page loops of tagged-10000, $side:"
  LC_ALL=C.UTF-8 timeout 1800 java "${ARGS[@]}" -cp "$(cp_of $side)" tarvik.engine.model.AnalyzeBench pageloop "$work/docs/tagged-10000.pdf" \
    2>/dev/null | tee -a "$work/$side.figures" | grep -v '^FIGURE' | sed 's/^/  /' || true
done

echo "cold start (launch to the first ping), $STARTS starts each:"
cold() {
  local label="$1"; shift
  LC_ALL=C.UTF-8 java -cp "$(cp_of after)" tarvik.engine.model.AnalyzeBench coldstart "$STARTS" java "${ARGS[@]}" "$@" --daemon \
    2>/dev/null | sed "s/^FIGURE coldstart/FIGURE coldstart.$label/" > "$work/cold.$label"
  grep -v '^FIGURE' "$work/cold.$label" | sed "s/^/  $label: /"
}
cold before -jar "$work/before/tarvik-engine-all.jar"
cold noarchive -jar "$work/after/tarvik-engine-all.jar"
if [[ -f "$work/after/tarvik-engine-all.jsa" ]]; then
  cold archive "-XX:SharedArchiveFile=$work/after/tarvik-engine-all.jsa" "-Xlog:cds*=off" -jar "$work/after/tarvik-engine-all.jar"
else
  echo "  (the build made no class-data archive)"
fi

echo
echo "figures (before = $BEFORE, after = working tree):"
python3 - "$work" <<'EOF'
import sys
work = sys.argv[1]
def read(path):
    out = {}
    try:
        for line in open(path):
            p = line.split()
            if len(p) >= 4 and p[0] == "FIGURE": out[p[1]] = (float(p[2]), p[3])
    except OSError:
        pass
    return out
before, after = read(work + "/before.figures"), read(work + "/after.figures")
print("  %-34s %12s %12s" % ("", "before", "after"))
for k in after:
    b = before.get(k)
    print("  %-34s %12s %12s" % (k, "%.2f %s" % b if b else "-", "%.2f %s" % after[k]))
cold = {}
for label in ("before", "noarchive", "archive"):
    cold.update(read("%s/cold.%s" % (work, label)))
for k, v in cold.items():
    print("  %-34s %12s" % (k, "%.1f %s" % v))
ratios = [v[0] for k, v in after.items() if k.endswith(".ratio")]
if ratios:
    print("  analyze / bare load, after: %s (goal: at most 3)" % ", ".join("%.2f" % r for r in ratios))
EOF
