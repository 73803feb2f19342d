# Sourced by the engine benchmarks (bench-analyze.sh, bench-filekey.sh): builds
# the engine of a git revision into $work/before and that of the working tree
# into $work/after, each with the benchmark harness (AnalyzeBench) compiled
# beside it. Needs ROOT and work set; gives JUNIT, ARGS (the bridge's JVM
# arguments) and cp_of SIDE (the class path of a side).
J=/usr/share/java
JUNIT="$J/junit-jupiter-api.jar:$J/opentest4j.jar:$J/apiguardian-api.jar"
ARGS=(-Xmx768m -Djava.awt.headless=true -Dfile.encoding=UTF-8 -Dstdout.encoding=UTF-8 -Dstdin.encoding=UTF-8
      -Duser.language=en -Duser.country=US)

# build_bench_engines REV
build_bench_engines() {
  local t="$ROOT/engine/src/test/java/tarvik/engine"
  local harness=("$t/model/AnalyzeBench.java" "$t/model/Engine.java" "$t/fixtures/BenchDocuments.java")
  echo "building the engine of $1 and of the working tree…"
  mkdir -p "$work/before-src" "$work/before" "$work/after"
  git -C "$ROOT" archive "$1" engine | tar -x -C "$work/before-src"
  bash "$work/before-src/engine/build-jar.sh" "$work/before/w" "$work/before/tarvik-engine-all.jar" >/dev/null 2>&1
  bash "$ROOT/engine/build-jar.sh" "$work/after/w" "$work/after/tarvik-engine-all.jar" >/dev/null 2>&1
  local side
  for side in before after; do
    javac -nowarn -encoding UTF-8 --release 17 -d "$work/$side/bench" -cp "$work/$side/tarvik-engine-all.jar:$JUNIT" "${harness[@]}"
  done
}

cp_of() { echo "$work/$1/bench:$work/$1/tarvik-engine-all.jar:$JUNIT"; }
