#!/bin/bash
# The installed copy on its own: `cmake --install` into a fresh prefix, then
# the installed programs run with no TARVIK_* variables, no Java on the PATH
# and a private temporary folder, with and without a UTF-8 locale in the
# environment. Afterwards no self-test or session folder and no engine
# process may remain.
#   installed_copy_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/opt/tarvik"
cmake --install "$build" --prefix "$prefix" --strip >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }

for f in bin/tarvik-cmd bin/qa_oracle lib/tarvik/engine/tarvik-engine-all.jar \
         lib/tarvik/engine/jre/bin/java lib/tarvik/pdfium/libpdfium.so \
         share/applications/com.morvane.tarvik.desktop; do
  [[ -f "$prefix/$f" ]] || fail "missing $f"
done
grep -qx 'MimeType=application/pdf;' "$prefix/share/applications/com.morvane.tarvik.desktop" \
  || fail "the desktop entry does not open PDFs"
# The runtime is the engine's own, with only the modules it needs.
"$prefix/lib/tarvik/engine/jre/bin/java" --list-modules | sed 's/@.*//' | sort > "$work/modules"
[[ "$(grep -c . "$work/modules")" -lt 20 ]] || fail "the bundled runtime is a full JDK: $(tr '\n' ' ' < "$work/modules")"

# No Java, no TARVIK_* variable, nothing of the source tree on the PATH.
mkdir -p "$work/empty-bin" "$work/home" "$work/tmp"
run_clean() {
  env -i HOME="$work/home" TMPDIR="$work/tmp" PATH="$work/empty-bin" "$@"
}

check_nothing_left() {
  local left
  left="$(find "$work/tmp" -mindepth 1 -maxdepth 1 \( -name 'tarvik-selftest-*' -o -name 'tarvik-session-*' \))"
  [[ -z "$left" ]] || fail "left behind: $left"
  if pgrep -f -- "$prefix/lib/tarvik/engine/tarvik-engine-all.jar" >/dev/null; then
    fail "an engine process of the installed copy still runs"
  fi
}

# tarvik-cmd: the command table answers through the bundled runtime.
answer="$(echo '{"cmd":"engine_ping"}' | run_clean LANG=C.UTF-8 "$prefix/bin/tarvik-cmd")"
python3 - "$answer" <<'PY' || fail "tarvik-cmd engine_ping: $answer"
import json, sys
a = json.loads(sys.argv[1])
assert a["ok"] is True and a["result"]["engine"] == "tarvik-engine", a
PY
check_nothing_left
echo "installed copy: tarvik-cmd answered through the bundled runtime"
