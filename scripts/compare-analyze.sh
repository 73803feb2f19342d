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
import java.io.BufferedOutputStream;
import java.io.FileOutputStream;
import java.io.FilterOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import tarvik.engine.Dispatcher;
import tarvik.engine.Json;
import tarvik.engine.Methods;

/** Each file's path, a tab and the engine's reply line, streamed: no copy of a large reply is held. */
public class Dump {
    public static void main(String[] a) throws Exception {
        Dispatcher d = new Dispatcher(Methods.all());
        String profile = a[1];
        try (OutputStream out = new BufferedOutputStream(new FileOutputStream(a[2]), 1 << 16)) {
            for (String f : Files.readAllLines(Path.of(a[0]), StandardCharsets.UTF_8)) {
                var p = Json.object();
                p.put("flavour", profile);
                p.put("path", f);
                var req = Json.object();
                req.put("id", "1");
                req.put("method", "analyze");
                req.set("params", p);
                out.write((f + "\t").getBytes(StandardCharsets.UTF_8));
                d.handle(Json.write(req), new DurationAsZero(out));
            }
        }
    }

    /** Passes the bytes on with the number after "durationMs": written as 0. */
    static final class DurationAsZero extends FilterOutputStream {
        private static final byte[] KEY = "\"durationMs\":".getBytes(StandardCharsets.US_ASCII);
        private int matched;
        private boolean inNumber, skipped;

        DurationAsZero(OutputStream out) {
            super(out);
        }

        @Override
        public void write(int b) throws IOException {
            if (inNumber) {
                if (b >= '0' && b <= '9' || b == '.') {
                    skipped = true;
                    return;
                }
                if (skipped) out.write('0');
                inNumber = false;
            }
            out.write(b);
            matched = b == KEY[matched] ? matched + 1 : b == KEY[0] ? 1 : 0;
            if (matched == KEY.length) {
                matched = 0;
                inNumber = true;
                skipped = false;
            }
        }

        @Override
        public void write(byte[] b, int off, int len) throws IOException {
            for (int i = off; i < off + len; i++) write(b[i]);
        }

        @Override
        public void flush() throws IOException {
            out.flush(); // the reply ends with a line feed, so no number is open here
        }

        @Override
        public void close() {
            // the underlying stream stays open for the next reply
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
