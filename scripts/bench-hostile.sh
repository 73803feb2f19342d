#!/bin/bash
# Benchmark of rendering under hostile input, and of the cost of the render
# budget on ordinary files.
#
# 1. Writes the hostile PDFs of desktop/tests/fixtures/hostile (the operator
#    flood with 50 million operators) into a scratch folder and measures, for
#    each, peak memory (maximum resident set of the program and the processes
#    it waited for, from /usr/bin/time) and wall time of
#      - render_page: tarvik-cmd opens the file (fake engine) and renders page 1
#      - the visual check: bench_visual compares the file with itself
#    and prints what each answered.
# 2. Runs bench_visual over the ordinary corpus ROUNDS times and prints the
#    best pages per second.
#
# With --before REV the same is measured for a build of revision REV (made
# in the scratch folder from `git archive`), the hostile runs under an
# address-space cap of CAP_GB (default 8) so that an unbounded render cannot
# take the machine down, and the corpus rounds alternate between the two
# builds; the ratio after/before of the corpus speed is printed (goal: at
# least 0.95).
#
# Usage: scripts/bench-hostile.sh [--before REV] [--rounds N] [--budget-mib M]
# Build directory: $TARVIK_BUILD_DIR, else build/ (built here if needed).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVIK_BUILD_DIR:-$ROOT/build}"
CORPUS="$ROOT/qa/corpus/verapdf-corpus"
BEFORE=""
ROUNDS=5
CAP_GB="${CAP_GB:-8}"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --before) BEFORE="$2"; shift 2 ;;
    --rounds) ROUNDS="$2"; shift 2 ;;
    --budget-mib) export TARVIK_RENDER_MEMORY_MIB="$2"; shift 2 ;;
    *) echo "usage: $0 [--before REV] [--rounds N] [--budget-mib M]" >&2; exit 2 ;;
  esac
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is not installed" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$ROOT/scripts/bench-build.sh"

bench_build "$ROOT" "$BUILD" "$work/build.log" tarvik-cmd bench_visual
declare -A BIN=([after]="$BUILD/desktop")
if [[ -n "$BEFORE" ]]; then
  echo "Building revision $BEFORE for comparison..."
  mkdir -p "$work/before-src/desktop/libs"
  git -C "$ROOT" archive "$BEFORE" | tar -x -C "$work/before-src"
  cp -r "$ROOT/desktop/libs/pdfium" "$work/before-src/desktop/libs/"
  bench_build "$work/before-src" "$work/before-build" "$work/build.log" tarvik-cmd bench_visual
  BIN[before]="$work/before-build/desktop"
fi

echo "Writing the hostile PDFs..."
python3 "$ROOT/desktop/tests/fixtures/hostile/make_fixtures.py" --flood 50000000 "$work/pdf"

cat >"$work/scenario.json" <<'EOF'
{"methods": {"analyze": {"echo": true}, "*": {"error": "not in this benchmark"}}}
EOF
export TARVIK_JAVA_BIN="$ROOT/desktop/tests/fakes/fake_engine.py"
export TARVIK_ENGINE_JAR="$work/scenario.json"
export TARVIK_PDFIUM_DIR="$ROOT/desktop/libs/pdfium/lib"
export LC_ALL=C.UTF-8

# Runs a command under /usr/bin/time (and, for the build before, under the
# address-space cap and a time-out); prints "<MiB> <s> <answer>".
measure() {  # which, then the command
  local which="$1"; shift
  local cap=unlimited
  [[ "$which" == before ]] && cap=$((CAP_GB * 1024 * 1024))
  set +e
  ( ulimit -v "$cap"; timeout 300 /usr/bin/time -f '%M %e' -o "$work/time" "$@" ) >"$work/out" 2>"$work/err"
  local rc=$?
  set -e
  local kb=0 s=0
  # A program ended by a signal gets a line about it before the figures.
  [[ -s "$work/time" ]] && read -r kb s < <(tail -1 "$work/time")
  local answer
  # tarvik-cmd: the render_page answer; bench_visual: its line for the file.
  answer="$(grep -o '"error":"[^"]*"' "$work/out" | tail -1 | cut -c10- | tr -d '"' || true)"
  if [[ -z "$answer" ]]; then
    answer="$(awk -F'\t' '$1=="error"{print "error: " $3; exit} $1=="ok"{print "compared " $2 " page(s), identical"; exit}
                          $1=="differs"{print "differs"; exit}' "$work/out")"
  fi
  if [[ -z "$answer" ]] && grep -q '"ok":true,"result":{"page"' "$work/out"; then answer="rendered"; fi
  [[ $rc -ne 0 && $rc -ne 1 ]] && answer="program ended with status $rc${answer:+; $answer}"
  printf '%6d MiB %7.2f s  %s\n' $((kb / 1024)) "$s" "${answer:-?}"
}

echo
echo "Hostile files (memory budget ${TARVIK_RENDER_MEMORY_MIB:-2048} MiB after; before capped at ${CAP_GB} GB):"
for f in self_form nested_forms operator_flood deflate_bomb; do
  pdf="$work/pdf/$f.pdf"
  for which in before after; do
    [[ -n "${BIN[$which]:-}" ]] || continue
    printf '  %-15s %-7s render_page   ' "$f" "$which"
    measure "$which" bash -c "printf '%s\n%s\n' '{\"cmd\":\"open_document\",\"args\":{\"path\":\"$pdf\"}}' \
      '{\"cmd\":\"render_page\",\"args\":{\"page\":1}}' | TMPDIR=$work '${BIN[$which]}/tarvik-cmd'"
    printf '  %-15s %-7s visual check  ' "$f" "$which"
    measure "$which" "${BIN[$which]}/bench_visual" "$pdf"
  done
done

echo
echo "Ordinary corpus ($CORPUS), visual check, best of $ROUNDS rounds:"
declare -A BEST
for ((i = 0; i < ROUNDS; i++)); do
  for which in before after; do
    [[ -n "${BIN[$which]:-}" ]] || continue
    r=$("${BIN[$which]}/bench_visual" "$CORPUS" | awk -F'\t' '/^# visual check/ {print $0}' |
      sed -E 's/.* ([0-9.]+) pages\/s.*/\1/')
    if [[ -z "${BEST[$which]:-}" ]] || awk -v a="$r" -v b="${BEST[$which]}" 'BEGIN{exit !(a > b)}'; then
      BEST[$which]=$r
    fi
  done
done
for which in before after; do
  [[ -n "${BEST[$which]:-}" ]] && printf '  %-7s %7.1f pages/s\n' "$which" "${BEST[$which]}"
done
if [[ -n "${BEST[before]:-}" ]]; then
  awk -v a="${BEST[after]}" -v b="${BEST[before]}" \
    'BEGIN { printf "  ratio after/before: %.3f (goal: >= 0.95)\n", a / b }'
fi
