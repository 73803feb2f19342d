#!/bin/bash
# The Debian package: built with CPack from the build folder, its declared
# dependencies checked, apt's resolution of them simulated against this
# machine's package lists (a real install into a clean Debian 12 cannot run
# in CI), then its files unpacked with dpkg -x into an empty root and the
# programs run from there, away from the build and source trees.
#   deb_package_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/lib.sh"

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$(ls "$work"/out/tarvik_*_amd64.deb)"

depends="$(dpkg-deb -f "$deb" Depends)"
tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' > "$work/depends"
for p in tesseract-ocr-eng libgtk-3-0 libwebkit2gtk-4.1-0 libtesseract5 libpng16-16 libjpeg62-turbo \
         libbrotli1 libcurl4 libsodium23 libarchive13; do
  grep -qxF "$p" "$work/depends" || fail "Depends lacks $p: $depends"
done
if grep -q 'openjdk\|default-jre' <<<"$depends"; then fail "the package must not need a system Java: $depends"; fi

if compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null; then
  out="$(apt-get install -s "$deb" 2>&1)" || fail "apt cannot resolve the package's dependencies: $out"
  grep -q '^Inst tarvik ' <<<"$out" || fail "apt would not install tarvik: $out"
else
  echo "deb package: no apt package lists here, dependency resolution not simulated"
fi

# The class-data archive is made by postinst where the jar will live, never
# shipped from the staging folder (it would name the wrong path).
control="$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)"
grep -qx './postinst' <<<"$control" || fail "the package has no postinst"
root="$work/root"
dpkg-deb -x "$deb" "$root"
[[ ! -e "$root/usr/lib/tarvik/engine/tarvik-engine-all.jsa" ]] || fail "the package ships a class-data archive made elsewhere"
[[ -f "$root/usr/lib/tarvik/tarvik-render-worker" ]] || fail "the package lacks the render worker"
for f in usr/bin/tarvik usr/bin/tarvik-cmd usr/lib/tarvik/engine/tarvik-engine-all.jar usr/lib/tarvik/engine/jre/bin/java \
         usr/lib/tarvik/pdfium/libpdfium.so usr/share/applications/com.morvane.tarvik.desktop; do
  [[ -f "$root/$f" ]] || fail "the package lacks /$f"
done

run_strict_self_test "$root/usr/bin/tarvik" "$root/usr/lib/tarvik" "$work" utf8
run_strict_self_test "$root/usr/bin/tarvik" "$root/usr/lib/tarvik" "$work" none
echo "deb package: $(basename "$deb") ($(stat -c %s "$deb") bytes) unpacked; strict self-test passed twice"
