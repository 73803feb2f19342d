#!/bin/bash
# Compares the engine's "analyze" replies of a git revision with those of the working
# tree: every PDF below the given folders (default: /work/shared/corpus, qa/corpus and
# the benchmark documents of AnalyzeBench), profiles ua1, ua2 and wcag22. The replies
# must be byte-identical apart from "durationMs". Prints the first differences and
# exits 1 when any reply differs.
#
# Usage: scripts/compare-analyze.sh BEFORE_REV [FOLDER...]
#   KEEP=DIR keeps the dumps (DIR/before.*, DIR/after.*) instead of deleting them.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BEFORE="${1:?usage: compare-analyze.sh BEFORE_REV [FOLDER...]}"; shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out="${KEEP:-$work}"; mkdir -p "$out"
J=/usr/share/java
JUNIT="$J/junit-jupiter-api.jar:$J/opentest4j.jar:$J/apiguardian-api.jar"
T="$ROOT/engine/src/test/java/tarvik/engine"

echo "building the engine of $BEFORE and of the working tree…"
mkdir -p "$work/before-src" "$work/before" "$work/after"
git -C "$ROOT" archive "$BEFORE" engine | tar -x -C "$work/before-src"
bash "$work/before-src/engine/build-jar.sh" "$work/before/w" "$work/before/e.jar" >/dev/null 2>&1 &
bash "$ROOT/engine/build-jar.sh" "$work/after/w" "$work/after/e.jar" >/dev/null 2>&1
wait

folders=("$@")
if [[ ${#folders[@]} -eq 0 ]]; then
  javac -nowarn -encoding UTF-8 --release 17 -d "$work/bench" -cp "$work/after/e.jar:$JUNIT" \
    "$T/model/AnalyzeBench.java" "$T/model/Engine.java" "$T/fixtures/BenchDocuments.java"
  LC_ALL=C.UTF-8 java -Xmx2g -Djava.awt.headless=true -cp "$work/bench:$work/after/e.jar:$JUNIT" \
    tarvik.engine.model.AnalyzeBench docs "$work/docs" 2>/dev/null
  folders=(/work/shared/corpus "$ROOT/qa/corpus" "$work/docs")
fi
find -L "${folders[@]}" -iname '*.pdf' -type f | LC_ALL=C sort > "$work/files.txt"
echo "$(wc -l < "$work/files.txt") files, 3 profiles"

cat > "$work/Dump.java" <<'JAVA'
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.io.PrintStream;
import java.io.FileOutputStream;
import java.io.BufferedOutputStream;
import tarvik.engine.Dispatcher;
import tarvik.engine.Json;
import tarvik.engine.Methods;

public class Dump {
    public static void main(String[] a) throws Exception {
        Dispatcher d = new Dispatcher(Methods.all());
        String profile = a[1];
        try (PrintStream out = new PrintStream(new BufferedOutputStream(new FileOutputStream(a[2])), false, StandardCharsets.UTF_8)) {
            for (String f : Files.readAllLines(Path.of(a[0]), StandardCharsets.UTF_8)) {
                var p = Json.object();
                p.put("flavour", profile);
                p.put("path", f);
                var req = Json.object();
                req.put("id", "1");
                req.put("method", "analyze");
                req.set("params", p);
                String line = d.handleLine(Json.write(req));
                out.println(f + "\t" + line.replaceAll("\"durationMs\":[0-9.]+", "\"durationMs\":0"));
            }
        }
    }
}
JAVA
ARGS=(-Xmx768m -Djava.awt.headless=true -Dfile.encoding=UTF-8 -Dstdout.encoding=UTF-8 -Duser.language=en -Duser.country=US)
pids=()
for side in before after; do
  for prof in ua1 ua2 wcag22; do
    LC_ALL=C.UTF-8 java "${ARGS[@]}" -cp "$work/$side/e.jar" "$work/Dump.java" "$work/files.txt" "$prof" "$out/$side.$prof" \
      2>"$work/$side.$prof.err" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || { echo "a dump failed ($side)"; cat "$work"/*.err | tail -20; exit 2; }; done
  pids=()
done

status=0
for prof in ua1 ua2 wcag22; do
  if cmp -s "$out/before.$prof" "$out/after.$prof"; then
    echo "$prof: $(wc -l < "$out/after.$prof") replies identical"
  else
    status=1
    echo "$prof: replies DIFFER:"
    diff <(cut -c1-400 "$out/before.$prof") <(cut -c1-400 "$out/after.$prof") | head -10 || true
    paste -d '\n' "$out/before.$prof" "$out/after.$prof" | awk 'NR%2==1{b=$0} NR%2==0 && b!=$0 {print "  differs: " substr($0,1,index($0,"\t")-1)}' | head -10
  fi
done
exit $status
