#!/bin/bash
# Builds the engine's fat jar: compiles the sources against Debian's PDFBox 2.0.27
# and Jackson, then bundles those libraries into one jar with a Main-Class.
#   build-jar.sh WORK_DIR OUT_JAR            the engine
#   build-jar.sh --tests WORK_DIR ENGINE_JAR  the JUnit tests (classes in WORK_DIR/test-classes)
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
JAVA_LIBS=/usr/share/java
DEPS=(pdfbox2.jar fontbox2.jar xmpbox.jar commons-logging.jar jackson-databind.jar jackson-core.jar jackson-annotations.jar)
JUNIT=(junit-jupiter-api.jar junit-jupiter-params.jar junit-jupiter-engine.jar junit-platform-commons.jar
       junit-platform-engine.jar junit-platform-launcher.jar junit-platform-console.jar
       junit-platform-reporting.jar opentest4j.jar apiguardian-api.jar)

cp_of() { local IFS=:; local out=(); for j in "$@"; do out+=("$JAVA_LIBS/$j"); done; echo "${out[*]}"; }

if [[ "${1:-}" == "--tests" ]]; then
  work="$2"; jar="$3"
  rm -rf "$work/test-classes"; mkdir -p "$work/test-classes"
  find "$HERE/src/test/java" -name '*.java' | sort > "$work/test-sources.txt"
  javac -nowarn -encoding UTF-8 --release 17 -d "$work/test-classes" \
    -cp "$jar:$(cp_of "${JUNIT[@]}")" @"$work/test-sources.txt"
  if [[ -d "$HERE/src/test/resources" ]]; then cp -r "$HERE/src/test/resources/." "$work/test-classes/"; fi
  exit 0
fi

work="$1"; out="$2"
rm -rf "$work/classes" "$work/stage"
mkdir -p "$work/classes" "$work/stage" "$(dirname "$out")"
find "$HERE/src/main/java" -name '*.java' | sort > "$work/sources.txt"
javac -encoding UTF-8 --release 17 -Xlint:-options -d "$work/classes" -cp "$(cp_of "${DEPS[@]}")" @"$work/sources.txt"
(cd "$work/stage" && for j in "${DEPS[@]}"; do unzip -qqo "$JAVA_LIBS/$j" -x 'META-INF/*.SF' 'META-INF/*.RSA' 'META-INF/*.DSA' 'META-INF/MANIFEST.MF' 'module-info.class' 'META-INF/versions/*' 2>/dev/null || [[ $? -eq 11 ]]; done)
cp -r "$work/classes/." "$work/stage/"
if [[ -d "$HERE/src/main/resources" ]]; then cp -r "$HERE/src/main/resources/." "$work/stage/"; fi
tmp="$out.tmp.$$"
jar --create --file "$tmp" --main-class tarvik.engine.Main -C "$work/stage" .
mv -f "$tmp" "$out"

# Application class-data archive beside the jar (tarvik-engine-all.jsa); the
# bridge passes it to the JVM when the file exists. An installed copy makes its
# own with the same training run (train-cds.sh), since the archive names the jar
# by its path.
bash "$HERE/train-cds.sh" java "$out" "${out%.jar}.jsa"
