#!/bin/bash
# Makes the engine's application class-data archive: the classes a real
# session loads (ping, the sample, analyze, autofix, search), archived by a
# training run so that a cold start skips most of their loading and
# verifying. The archive names the jar by its path and belongs to the Java
# runtime that made it, so it is made where it will be used: beside the
# built jar with the build's Java, and beside an installed jar with the
# installed runtime. A failed run leaves no archive; the engine then starts
# without one.
#
# The training run interprets only (-Xint), so the JIT's state at exit cannot
# reach the archive: an archive trained with the JIT on, on a busy machine,
# carried methods that the engine then never compiled (ContentScanner's glyph
# loop among them), and every warm analysis ran about 2.5 times slower. The
# classes loaded, which is what the archive keeps, are the same either way.
#   train-cds.sh JAVA JAR OUT_JSA
set -uo pipefail
java="$1"; jar="$2"; jsa="$3"
rm -f "$jsa"
train="$(mktemp -d)"
trap 'rm -rf "$train"' EXIT
{
  echo '{"id":"1","method":"ping","params":{}}'
  echo "{\"id\":\"2\",\"method\":\"createSamplePdf\",\"params\":{\"outputPath\":\"$train/s.pdf\"}}"
  for f in ua1 ua2 wcag22; do
    echo "{\"id\":\"3\",\"method\":\"analyze\",\"params\":{\"flavour\":\"$f\",\"path\":\"$train/s.pdf\"}}"
  done
  echo "{\"id\":\"4\",\"method\":\"inspect\",\"params\":{\"path\":\"$train/s.pdf\"}}"
  echo "{\"id\":\"5\",\"method\":\"searchText\",\"params\":{\"path\":\"$train/s.pdf\",\"query\":\"course\"}}"
  echo "{\"id\":\"6\",\"method\":\"autofix\",\"params\":{\"flavour\":\"ua1\",\"inputPath\":\"$train/s.pdf\",\"outputPath\":\"$train/o.pdf\"}}"
} > "$train/requests"
if LC_ALL=C.UTF-8 timeout 300 "$java" -Xint -XX:ArchiveClassesAtExit="$train/a.jsa" -Xlog:cds*=off -Xmx768m \
     -Djava.awt.headless=true -Dfile.encoding=UTF-8 -Duser.language=en -Duser.country=US \
     -jar "$jar" --daemon < "$train/requests" > "$train/replies" 2>/dev/null \
   && [[ -s "$train/a.jsa" ]]; then
  mv -f "$train/a.jsa" "$jsa"
else
  echo "train-cds.sh: no class-data archive for $jar (the training run failed); the engine starts without one" >&2
fi
exit 0
