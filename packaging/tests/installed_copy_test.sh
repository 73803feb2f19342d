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
source "$(dirname "$0")/lib.sh"

for f in bin/tarvik bin/tarvik-cmd bin/qa_oracle lib/tarvik/engine/tarvik-engine-all.jar \
         lib/tarvik/engine/jre/bin/java lib/tarvik/pdfium/libpdfium.so lib/tarvik/tarvik-render-worker \
         share/applications/com.morvane.tarvik.desktop share/icons/hicolor/256x256/apps/com.morvane.tarvik.png; do
  [[ -f "$prefix/$f" ]] || fail "missing $f"
done
grep -qx 'MimeType=application/pdf;' "$prefix/share/applications/com.morvane.tarvik.desktop" \
  || fail "the desktop entry does not open PDFs"
# The engine's class-data archive was made on install for the installed jar
# and runtime: with -Xshare:on the JVM refuses to start on an archive it
# cannot map, so this start proves it is usable.
jsa="$prefix/lib/tarvik/engine/tarvik-engine-all.jsa"
[[ -s "$jsa" ]] || fail "no class-data archive beside the installed jar"
echo '{"id":"1","method":"ping","params":{}}' |
  LC_ALL=C.UTF-8 "$prefix/lib/tarvik/engine/jre/bin/java" -Xshare:on -XX:SharedArchiveFile="$jsa" \
    -jar "$prefix/lib/tarvik/engine/tarvik-engine-all.jar" --daemon 2>"$work/cds.err" |
  grep -q '"ok":true' || fail "the installed engine does not start on its class-data archive: $(cat "$work/cds.err")"
# The runtime is the engine's own, with only the modules it needs.
"$prefix/lib/tarvik/engine/jre/bin/java" --list-modules | sed 's/@.*//' | sort > "$work/modules"
[[ "$(grep -c . "$work/modules")" -lt 20 ]] || fail "the bundled runtime is a full JDK: $(tr '\n' ' ' < "$work/modules")"

# The packaged self-test, with and without a UTF-8 locale in the environment.
run_strict_self_test "$prefix/bin/tarvik" "$prefix/lib/tarvik" "$work" utf8
run_strict_self_test "$prefix/bin/tarvik" "$prefix/lib/tarvik" "$work" none

# tarvik-cmd: the command table answers through the bundled runtime too.
answer="$(echo '{"cmd":"engine_ping"}' |
  env -i HOME="$work/home" TMPDIR="$work/tmp-utf8" PATH="$work/empty-bin" "$prefix/bin/tarvik-cmd")"
grep -q '"engine":"tarvik-engine"' <<<"$answer" || fail "tarvik-cmd engine_ping: $answer"
echo "installed copy: strict self-test passed twice, tarvik-cmd answered"
