# Sourced by the benchmark scripts.
#   bench_build SOURCE_DIR BUILD_DIR LOG TARGET...
# configures BUILD_DIR from SOURCE_DIR when it has never been configured and
# builds the targets ($BENCH_JOBS jobs, default all cores), quietly into LOG; on
# failure it prints the log and ends the script.
bench_build() {
  local src="$1" build="$2" log="$3"
  shift 3
  : >"$log"
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  fi
  cmake --build "$build" --target "$@" -j"${BENCH_JOBS:-$(nproc)}" >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
}
