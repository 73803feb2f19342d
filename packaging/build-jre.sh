#!/bin/bash
# Builds the Java runtime that ships with the installed copy: a jlink image of
# the build machine's JDK 17 holding only the modules the engine jar needs
# (as jdeps finds them), without debug data, headers or manual pages.
#   build-jre.sh ENGINE_JAR OUT_DIR
set -euo pipefail
jar="$1"; out="$2"
modules="$(jdeps --print-module-deps --ignore-missing-deps --multi-release 17 "$jar")"
if [[ -z "$modules" ]]; then
  echo "build-jre: jdeps found no modules for $jar" >&2
  exit 1
fi
rm -rf "$out.tmp"
# --generate-cds-archive: the runtime's own class-data archive, which the
# system JDK has too; without it every engine start is about 100 ms slower.
jlink --add-modules "$modules" --strip-debug --no-header-files --no-man-pages --compress=2 \
  --generate-cds-archive --output "$out.tmp" >/dev/null
# The archive for heaps above 32 GiB (no compressed pointers) is never used.
rm -f "$out.tmp/lib/server/classes_nocoops.jsa"
echo "$modules" > "$out.tmp/tarvik-modules"
rm -rf "$out"
mv "$out.tmp" "$out"
