# Shared by the install tests: the strict packaged self-test of an installed
# tree, run the way a user's shell would run it but with a private HOME and
# temporary folder, no Java on the PATH and no TARVIK_* variables.

fail() { echo "FAIL: $*" >&2; exit 1; }

# run_strict_self_test PROGRAM RESOURCE_DIR WORK LOCALE
#   LOCALE "utf8": LANG and LC_ALL set to C.UTF-8; "none": neither is set.
run_strict_self_test() {
  local program="$1" resources="$2" work="$3" locale="$4"
  local tmp="$work/tmp-$locale" report="$work/report-$locale.json"
  mkdir -p "$tmp" "$work/empty-bin" "$work/home"
  local env_locale=()
  [[ "$locale" == utf8 ]] && env_locale=(LANG=C.UTF-8 LC_ALL=C.UTF-8)
  local rc=0
  timeout 300 env -i HOME="$work/home" TMPDIR="$tmp" PATH="$work/empty-bin" "${env_locale[@]}" \
    "$program" --self-test --strict-packaged --self-test-report "$report" \
    >"$work/stdout-$locale" 2>"$work/stderr-$locale" || rc=$?
  [[ $rc -eq 0 ]] || fail "self-test ($locale) exited $rc: $(cat "$work/stderr-$locale")"
  [[ "$(grep -c . "$work/stdout-$locale")" -eq 1 ]] && grep -q '^TARVIK_SELF_TEST_PASS {' "$work/stdout-$locale" \
    || fail "self-test ($locale) result line: $(cat "$work/stdout-$locale")"
  python3 - "$report" "$work/stdout-$locale" "$resources" <<'PY' || fail "self-test ($locale) report"
import json, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
line = open(sys.argv[2], encoding="utf-8").read()
resources = sys.argv[3]
assert json.loads(line[len("TARVIK_SELF_TEST_PASS "):]) == report, "the line and the file differ"
assert sorted(report) == ["analyze", "arch", "elapsedMs", "jarPath", "javaBin", "ocr", "ok", "os",
                          "pdfiumDir", "ping", "rawResourceDir", "render", "resourceDir",
                          "strictPackaged", "version"], sorted(report)
assert report["ok"] is True and report["os"] == "linux" and report["strictPackaged"] is True
assert report["resourceDir"] == resources, (report["resourceDir"], resources)
assert report["jarPath"] == resources + "/engine/tarvik-engine-all.jar", report["jarPath"]
assert report["javaBin"] == resources + "/engine/jre/bin/java", report["javaBin"]
assert report["pdfiumDir"] == resources + "/pdfium", report["pdfiumDir"]
assert report["ocr"]["totalLines"] >= 5 and report["render"]["width"] == 960, report
PY
  local left
  left="$(find "$tmp" -mindepth 1 -maxdepth 1)"
  [[ -z "$left" ]] || fail "self-test ($locale) left behind: $left"
  if pgrep -f -- "$resources/engine/tarvik-engine-all.jar" >/dev/null; then
    fail "self-test ($locale): an engine process of the installation still runs"
  fi
}
