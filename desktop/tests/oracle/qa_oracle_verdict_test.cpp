// The oracle's verdict: record reading rules, the twelve gates, the exit
// step, the console summary and the JSON report.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "oracle/gates.h"
#include "oracle/record.h"
#include "oracle/report.h"
#include "oracle/text.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using namespace tarvik::oracle;
using tarvik::utf8_lossy;
using nlohmann::json;
using tarvik::test::TempDir;

namespace {

// Builds a bare record with only path, section and expected verdict set; every other field keeps
// its default.
CorpusFileResult rec(const std::string& rel, const std::string& expected) {
    CorpusFileResult r;
    r.relPath = rel;
    r.section = section_of(rel);
    r.expected = expected;
    return r;
}

// A file that analysed, fixed and compared cleanly.
CorpusFileResult good(const std::string& rel, const std::string& expected, bool compliant) {
    // A compliant input needs no rule fixes; the other variant has one autoFixable failing rule.
    // Either way the fix brings both counts to 0, and the output exists and was compared, with
    // visualDiffZero left at its default.
    CorpusFileResult r = rec(rel, expected);
    apply_analyze_result(r, json::parse(compliant
        ? R"({"validation":{"compliant":true,"failedRules":0,"failedChecks":0,"issues":[]}})"
        : R"({"validation":{"compliant":false,"failedRules":1,"failedChecks":2,
              "issues":[{"clause":"7.1","testNumber":3,"matterhornCode":"01-004","autoFixable":true}]}})"));
    apply_autofix_result(r, json::parse(R"({"afterFailedRules":0,"afterFailedChecks":0,"actionsApplied":[]})"));
    r.outputFileExists = true;
    r.visualDiffChecked = true;
    return r;
}

// The set of relative paths serves as the "discovered" set that is passed to the gate evaluation.
TextSet rels_of(const std::vector<CorpusFileResult>& rs) {
    TextSet s;
    for (const auto& r : rs) s.insert(r.relPath);
    return s;
}

TEST(OracleRecord, ReadingRulesForEngineResults) {
    CorpusFileResult r = rec("a/x-fail.pdf", "fail");
    // Each malformed value reads as a default: "true" as text is not true, 3.0 is no count, a text
    // testNumber and -1 give t0, a numeric code gives [], and the bare 42 gives "-t0 []".
    apply_analyze_result(r, json::parse(R"({"validation":{"compliant":"true","failedRules":3.0,
        "failedChecks":5,"issues":[
          {"clause":"7.1","testNumber":"3","matterhornCode":"01-004","autoFixable":"true"},
          {"clause":"7.2","testNumber":12,"matterhornCode":7,"autoFixable":true},
          42,
          {"clause":"7.3","testNumber":-1,"autoFixable":1}]}})"));
    EXPECT_TRUE(r.analyzeOk);
    EXPECT_FALSE(r.beforeCompliant);  // only the literal true counts
    EXPECT_EQ(r.beforeFailedRules, 0u);  // 3.0 is not an integer
    EXPECT_EQ(r.beforeFailedChecks, 5u);
    EXPECT_EQ(r.beforeRules, (std::vector<std::string>{"7.1-t0 [01-004]", "7.2-t12 []", "-t0 []",
                                                        "7.3-t0 []"}));
    // Only the issue whose autoFixable is the literal true lands in the Tier-1 list; "true" as
    // text and 1 do not.
    EXPECT_EQ(r.beforeTier1Rules, (std::vector<std::string>{"7.2-t12 []"}));

    CorpusFileResult noValidation = rec("b.pdf", "pass");
    apply_analyze_result(noValidation, json::parse(R"({"inspection":{}})"));
    EXPECT_TRUE(noValidation.analyzeOk);
    EXPECT_EQ(noValidation.beforeFailedChecks, 0u);
    EXPECT_TRUE(noValidation.beforeRules.empty());
    apply_analyze_result(noValidation, json(nullptr));  // a null result reads as empty
    EXPECT_FALSE(noValidation.beforeCompliant);

    // Counts use the full uint64 range, while 1e0 parses as a float and reads as 0, like a text or
    // a value that is not an object.
    EXPECT_EQ(read_count(json::parse(R"({"n":18446744073709551615})"), "n"), UINT64_MAX);
    EXPECT_EQ(read_count(json::parse(R"({"n":1e0})"), "n"), 0u);
    EXPECT_EQ(read_count(json::parse(R"({"n":"3"})"), "n"), 0u);
    EXPECT_EQ(read_count(json::parse(R"([3])"), "n"), 0u);
    // A label takes the form "code: title (count)", with missing members empty or 0.
    EXPECT_EQ(action_label(json::object()), ":  (0)");
    EXPECT_EQ(action_label(json::parse(R"({"code":"META","title":"Set title","count":2})")),
              "META: Set title (2)");
}

TEST(OracleRecord, AutofixVerdicts) {
    struct Case {
        const char* name;
        bool beforeCompliant;
        std::uint64_t br, bc;
        const char* reply;
        bool afterCompliant, monoChecks, monoRules, improved, fullyFixed;
    };
    // In "rules down, checks up", rules go 2→1 and checks 3→4, so the rules are monotonic and
    // improved while the checks are not. In "compliant stays compliant", improved and fullyFixed
    // are false because nothing was failing. Malformed counts read 0, so that file counts as fully
    // fixed.
    const std::vector<Case> cases = {
        {"fixed to zero", false, 2, 3, R"({"afterFailedRules":0,"afterFailedChecks":0})",
         true, true, true, true, true},
        {"compliant stays compliant", true, 0, 0, R"({"afterFailedRules":0,"afterFailedChecks":0})",
         true, true, true, false, false},
        {"rules down, checks up", false, 2, 3, R"({"afterFailedRules":1,"afterFailedChecks":4})",
         false, false, true, true, false},
        {"rules up", false, 1, 3, R"({"afterFailedRules":2,"afterFailedChecks":3})",
         false, true, false, false, false},
        {"malformed counts read as zero", false, 1, 1, R"({"afterFailedRules":"1","afterFailedChecks":null})",
         true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorpusFileResult r = rec("x.pdf", "fail");
        r.analyzeOk = true;
        r.beforeCompliant = c.beforeCompliant;
        r.beforeFailedRules = c.br;
        r.beforeFailedChecks = c.bc;
        apply_autofix_result(r, json::parse(c.reply));
        EXPECT_TRUE(r.autofixOk);
        EXPECT_EQ(r.afterCompliant, c.afterCompliant);
        EXPECT_EQ(r.monotonicChecksOk, c.monoChecks);
        EXPECT_EQ(r.monotonicRulesOk, c.monoRules);
        EXPECT_EQ(r.improved, c.improved);
        EXPECT_EQ(r.fullyFixed, c.fullyFixed);
    }
    // Only the exact text "ua2" maps to part "2"; the match is case-sensitive, and anything else
    // maps to "1".
    EXPECT_EQ(target_part("ua2"), "2");
    EXPECT_EQ(target_part("UA2"), "1");
    EXPECT_EQ(target_part("wcag22"), "1");
}

TEST(OracleGates, EmptyCorpusFailsTheSizeGate) {
    OracleOptions o;
    // With default options, an empty corpus yields one hard failure from the size gate, which also
    // counts as a pre-flight failure.
    const auto g = evaluate_corpus_gates({}, {}, o);
    EXPECT_TRUE(g.belowMinFiles);
    EXPECT_EQ(g.hardFailures, 1u);
    EXPECT_EQ(g.gateReasons, (std::vector<std::string>{"discovered 0 PDF(s), below required --min-files 1"}));
    EXPECT_TRUE(preflight_failed(g));

    std::ostringstream err;
    // The exit step prints the counted failures and reasons to err and returns 1; when failures
    // are allowed it returns 0 and prints nothing.
    EXPECT_EQ(gate_exit_status(g, false, err), 1);
    EXPECT_EQ(err.str(),
              "QA_ORACLE_FAILED: 1 failure(s) detected (discovered 0 PDF(s), below required "
              "--min-files 1). Pass --allow-failures for diagnostic-only exit 0.\n");
    std::ostringstream quiet;
    EXPECT_EQ(gate_exit_status(g, true, quiet), 0);
    EXPECT_EQ(quiet.str(), "");

    // With both minimums set to zero, the same empty corpus raises no failure.
    o.minFiles = o.minFilesRequired = 0;
    EXPECT_EQ(evaluate_corpus_gates({}, {}, o).hardFailures, 0u);
}

TEST(OracleGates, ManifestCompletenessAndSize) {
    OracleOptions o;
    o.minFilesRequired = 10;
    // Ten manifest entries a to j against four discovered files. zz.pdf is extra and is not
    // reported, while the seven missing ones are sorted. The reason shows the first five, and the
    // hard failures are 1 for size plus 7 for the missing files.
    for (char c = 'a'; c <= 'j'; ++c) o.manifestEntries.insert(std::string(1, c) + ".pdf");
    const TextSet discovered{"b.pdf", "d.pdf", "f.pdf", "zz.pdf"};
    const auto g = evaluate_corpus_gates({}, discovered, o);
    EXPECT_EQ(g.missingManifestFiles,
              (std::vector<std::string>{"a.pdf", "c.pdf", "e.pdf", "g.pdf", "h.pdf", "i.pdf", "j.pdf"}));
    EXPECT_EQ(g.gateReasons,
              (std::vector<std::string>{
                  "discovered 4 PDF(s), below required --min-files 10",
                  "missingManifestFiles=7 (sample: [a.pdf, c.pdf, e.pdf, g.pdf, h.pdf])"}));
    EXPECT_EQ(g.hardFailures, 8u);

    // The manifest's size wins over a smaller --min-files.
    OracleOptions big;
    // Forty manifest entries outweigh --min-files 3: discovering all forty passes, and thirty-nine
    // fails against forty.
    big.minFilesRequired = 3;
    for (int i = 0; i < 40; ++i) big.manifestEntries.insert("f" + std::to_string(i));
    const auto g2 = evaluate_corpus_gates({}, big.manifestEntries, big);
    EXPECT_FALSE(g2.belowMinFiles);
    TextSet fewer = big.manifestEntries;
    fewer.erase("f0");
    EXPECT_EQ(evaluate_corpus_gates({}, fewer, big).gateReasons.front(),
              "discovered 39 PDF(s), below required --min-files 40");
}

TEST(OracleGates, FileDefectsInGateOrder) {
    std::vector<CorpusFileResult> rs;
    for (int i = 0; i < 3; ++i) {
        CorpusFileResult r = rec("s/crash" + std::to_string(i) + "-pass.pdf", "pass");
        r.analyzeError = "boom";
        rs.push_back(r);
    }
    CorpusFileResult fixCrash = rec("s/fixcrash-fail.pdf", "fail");
    fixCrash.analyzeOk = true;
    fixCrash.autofixError = "no";
    rs.push_back(fixCrash);
    rs.push_back(good("s/fp-pass.pdf", "pass", false));            // false positive
    rs.push_back(good("s/fn-fail.pdf", "fail", true));             // false negative
    rs.push_back(good("s/other.pdf", "other", true));              // never FP/FN
    rs.push_back(good("s/other2.pdf", "other", false));
    CorpusFileResult broken = good("s/broken-pass.pdf", "pass", true);
    apply_autofix_result(broken, json::parse(R"({"afterFailedRules":1,"afterFailedChecks":1})"));
    rs.push_back(broken);                                          // broken and monotonic bad
    CorpusFileResult pixels = good("s/px-fail.pdf", "fail", false);
    pixels.visualDiffZero = false;
    pixels.visualDiffChangedPixels = 12;
    rs.push_back(pixels);
    CorpusFileResult noOutput = good("s/noout-fail.pdf", "fail", false);
    noOutput.outputFileExists = false;
    noOutput.visualDiffChecked = false;
    noOutput.visualDiffError = kMissingOutputError;
    rs.push_back(noOutput);
    CorpusFileResult allowed = good("s/allowed-fail.pdf", "fail", false);
    allowed.visualDiffChecked = false;
    allowed.visualDiffError = "PDFium failed";
    rs.push_back(allowed);

    // Skips are counted on noOutput and allowed, giving 2 against a limit of 1; only allowed is on
    // the allow list. The broken file trips both passBroken and monotonicBad.
    OracleOptions o;
    o.allowSkipDiff = {"s/allowed-fail.pdf"};
    o.maxSkippedDiffs = 1;
    const auto g = evaluate_corpus_gates(rs, rels_of(rs), o);
    EXPECT_EQ(g.gateReasons,
              (std::vector<std::string>{"analyzeCrashes=3", "autofixCrashes=1", "passFP=1",
                                        "failFN=1", "passBroken=1", "monotonicBad=1",
                                        "visualBad=1", "missingOutputs=1",
                                        "disallowedVisualSkips=1",
                                        "visualDiffSkipped=2 exceeds --max-skipped-diffs=1"}));
    // analyzeCrashes adds one failure per crash (3 here), and each other gate in this run adds 1,
    // for 12 in all.
    EXPECT_EQ(g.hardFailures, 3u + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1);
    EXPECT_EQ(g.missingOutputs, 1u);
    EXPECT_EQ(g.disallowedVisualSkips, 1u);
    EXPECT_FALSE(g.belowMinFiles);

    // An allowed skip alone still counts toward the skip limit.
    const std::vector<CorpusFileResult> one{allowed};
    OracleOptions strict;
    strict.allowSkipDiff = {"s/allowed-fail.pdf"};
    // With the default limit of 0, even an allowed skip exceeds --max-skipped-diffs.
    const auto g2 = evaluate_corpus_gates(one, rels_of(one), strict);
    EXPECT_EQ(g2.gateReasons,
              (std::vector<std::string>{"visualDiffSkipped=1 exceeds --max-skipped-diffs=0"}));
    EXPECT_EQ(g2.hardFailures, 1u);
    // The allow list matches exactly.
    strict.allowSkipDiff = {"S/allowed-fail.pdf"};
    // The allow list compares paths exactly, so a different case in one letter makes the skip
    // disallowed.
    EXPECT_EQ(evaluate_corpus_gates(one, rels_of(one), strict).disallowedVisualSkips, 1u);
}

// A file whose analysis says its owner forbids changes is owed the fix's
// refusal: that is no crash, while a fix error on any other file still is
// (an encrypted file that allows changes is fixed like any other).
TEST(OracleGates, TheRefusalOfAProtectedFileIsNoCrash) {
    struct Case {
        const char* encryption;  // the analysis' "inspection" member, or nothing
        bool crash;
    } cases[] = {
        {R"({"changesAllowed":false})", false},
        {R"({"changesAllowed":true})", true},
        {R"({"changesAllowed":"false"})", true},
        {R"({})", true},
        {nullptr, true},
    };
    // Only a literal false changesAllowed turns the fix's error into a refusal: a text "false", a
    // missing member or no encryption object all still count as a crash.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encryption ? c.encryption : "no encryption");
        CorpusFileResult r = rec("7.16 Security/7.16-t01-fail-a.pdf", "fail");
        json analysis = json::parse(R"({"validation":{"compliant":false,"failedRules":1,"failedChecks":1,"issues":[]},
                                        "inspection":{}})");
        if (c.encryption) analysis["inspection"]["encryption"] = json::parse(c.encryption);
        apply_analyze_result(r, analysis);
        apply_autofix_error(r, "refused");
        EXPECT_EQ(is_autofix_crash(r), c.crash);
        // The refusal keeps its error text; only its classification changes.
        EXPECT_EQ(r.autofixError, "refused");
        const std::vector<CorpusFileResult> rs{r};
        const auto g = evaluate_corpus_gates(rs, rels_of(rs), OracleOptions{});
        EXPECT_EQ(g.gateReasons, c.crash ? std::vector<std::string>{"autofixCrashes=1"} : std::vector<std::string>{});
        SectionMap sections;
        count_into_section(sections, r);
        EXPECT_EQ(sections["7.16 Security"].crashes, c.crash ? 1u : 0u);
        // In the report, autofixRefused is the inverse of the crash verdict for each case.
        EXPECT_EQ(build_report_json(OracleOptions{}, 1.0, 1, rs, sections, g)["results"][0]["autofixRefused"], !c.crash);
    }
}

TEST(OracleText, DebugForm) {
    // The debug form quotes the text and escapes quotes, backslashes, tab, CR and LF with a
    // backslash.
    EXPECT_EQ(debug_text("a\"b\\c\td\re\nf"), R"("a\"b\\c\td\re\nf")");
    // The length is given explicitly so the string keeps its embedded NUL byte, which the debug
    // form writes as \0.
    EXPECT_EQ(debug_text(std::string("x\0y", 3)), R"("x\0y")");
    EXPECT_EQ(debug_text("\x1b[0m \xE2\x80\x8B caf\xC3\xA9 'q'"), R"("\u{1b}[0m \u{200b} café 'q'")");
    EXPECT_EQ(debug_optional(std::nullopt), "None");
    EXPECT_EQ(debug_optional(std::string("e")), R"(Some("e"))");
    EXPECT_EQ(debug_list({}), "[]");
    EXPECT_EQ(debug_list({"a", "b"}), R"(["a", "b"])");
    // In this input, a sequence cut short before "b" becomes one replacement, while the three-byte
    // run after "b" becomes three.
    EXPECT_EQ(utf8_lossy("a\xF0\x9F\x98" "b\xED\xA0\x80"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(OracleSummary, RunWithoutEngine) {
    std::ostringstream out;
    // Elapsed time prints with one decimal, so 0.04 shows as 0.0s; with no results every line
    // reads zero and the section heading has nothing under it.
    print_console_summary(out, {}, {}, 0.04);
    EXPECT_EQ(out.str(),
              "\n================ CORPUS QA ORACLE SUMMARY (0.0s) ================\n"
              "Total PDFs tested          : 0\n"
              "Analyze crashes            : 0\n"
              "Auto-Fix crashes           : 0\n"
              "PASS files compliant       : 0/0 (False positives: 0)\n"
              "PASS files stay compliant  : 0/0 (Broken by Auto-Fix: 0)\n"
              "FAIL files detected        : 0/0 (False negatives: 0)\n"
              "FAIL improved by Tier-1    : 0/0 (Fully compliant: 0)\n"
              "FAIL w/ Tier-1 tag improved: 0/0 (Fully compliant: 0)\n"
              "Monotonic violations       : 0\n"
              "Visual Diff (150 DPI)      : 0/0 zero-pixel diff (Violations: 0, Load-skipped: 0)\n"
              "\n--- By Clause Section ---\n");
}

TEST(OracleSummary, CountsSectionsAndLists) {
    std::vector<CorpusFileResult> rs;
    CorpusFileResult crash = rec("7.1 General/a-pass.pdf", "pass");
    crash.analyzeError = "line one\nline \"two\"";
    rs.push_back(crash);
    rs.push_back(good("7.1 General/b-pass.pdf", "pass", false));
    rs.push_back(good("7.1 General/c-fail.pdf", "fail", false));
    // The name of this section is longer than the column width, so its row is checked for being
    // printed in full.
    CorpusFileResult px = good("A section name that is far longer than thirty/d-fail.pdf", "fail", false);
    px.visualDiffZero = false;
    px.visualDiffChangedPixels = UINT64_MAX;
    px.actionsApplied = {"META: Title (1)"};
    rs.push_back(px);
    SectionMap sections;
    for (const auto& r : rs) count_into_section(sections, r);

    std::ostringstream out;
    print_console_summary(out, rs, sections, 12.35);
    const std::string s = out.str();
    EXPECT_NE(s.find("SUMMARY (12.3s)"), std::string::npos) << s;  // 12.35 is below 12.35 in binary
    // The pass file whose analysis failed counts as compliant: only b is a false positive.
    EXPECT_NE(s.find("PASS files compliant       : 1/2 (False positives: 1)\n"), std::string::npos);
    // Both fail files were fixed to zero, so both count as improved and fully compliant.
    EXPECT_NE(s.find("FAIL improved by Tier-1    : 2/2 (Fully compliant: 2)\n"), std::string::npos);
    EXPECT_NE(s.find("Visual Diff (150 DPI)      : 2/3 zero-pixel diff (Violations: 1, Load-skipped: 0)\n"),
              std::string::npos);
    // Section names are padded to a fixed width, and a longer name is printed whole and pushes its
    // columns right. Totals and denominators are padded to two places.
    EXPECT_NE(s.find("\n--- By Clause Section ---\n"
                     "7.1 General                    | total:  3 | pass: 0/ 2 | fail_fix: 1/ 1 (full: 1) | crash: 1 | mono_bad: 0 | px_bad: 0\n"
                     "A section name that is far longer than thirty | total:  1 | pass: 0/ 0 | fail_fix: 1/ 1 (full: 1) | crash: 0 | mono_bad: 0 | px_bad: 1\n"),
              std::string::npos)
        << s;
    // List entries show the error in debug form, with its newline and quotes escaped.
    EXPECT_NE(s.find("\n--- Analyze Crashes ---\n  [ANALYZE CRASH] 7.1 General/a-pass.pdf => "
                     "Some(\"line one\\nline \\\"two\\\"\")\n"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("\n--- PASS False Positives ---\n  [PASS FP] 7.1 General/b-pass.pdf => "
                     "rules=[\"7.1-t3 [01-004]\"]\n"),
              std::string::npos);
    // The full uint64 pixel count prints exactly.
    EXPECT_NE(s.find("  [PIXEL DIFF] A section name that is far longer than thirty/d-fail.pdf => "
                     "changed_pixels=18446744073709551615 actions=[\"META: Title (1)\"]\n"),
              std::string::npos);
    // A list with no entries prints no heading at all.
    EXPECT_EQ(s.find("Auto-Fix Crashes ---"), std::string::npos);
    EXPECT_EQ(s.find("Monotonic Violations ---"), std::string::npos);
}

TEST(OracleReport, ShapeKeyOrderAndValues) {
    OracleOptions o;
    // corpusDir carries a byte that is not valid UTF-8, and the expected text below shows it
    // written as a replacement sequence.
    o.corpusDir = "corpus\xFF";
    o.flavour = "ua1";
    o.expectedManifest = fs::path("m.txt");
    o.manifestEntries = {"7.1 General/a-pass.pdf", "gone.pdf"};
    o.minFilesRequired = 2;
    std::vector<CorpusFileResult> rs;
    CorpusFileResult crash = rec("7.1 General/a-pass.pdf", "pass");
    crash.analyzeError = "boom";
    rs.push_back(crash);
    SectionMap sections;
    count_into_section(sections, crash);
    const auto gates = evaluate_corpus_gates(rs, rels_of(rs), o);
    const std::string text = serialize_report(build_report_json(o, 1.5, 1, rs, sections, gates));

    // The serialised report ends without a trailing newline.
    EXPECT_NE(text.back(), '\n');
    const json j = json::parse(text);
    std::vector<std::string> top;
    for (auto it = j.begin(); it != j.end(); ++it) top.push_back(it.key());
    // Top-level keys come out in byte order, not insertion order.
    EXPECT_EQ(top, (std::vector<std::string>{"corpusDir", "elapsedSec", "expectedManifest", "flavour",
                                             "results", "sections", "summary"}));
    // Keys appear in the text in byte order, each object pretty-printed.
    EXPECT_EQ(text.rfind("{\n  \"corpusDir\": \"corpus\xEF\xBF\xBD\",\n  \"elapsedSec\": 1.5,\n"
                         "  \"expectedManifest\": \"m.txt\",\n  \"flavour\": \"ua1\",\n  \"results\": [\n"
                         "    {\n      \"actionsApplied\": [],\n      \"afterCompliant\": false,\n",
                         0),
              0u)
        << text;
    const json& r = j["results"][0];
    // The expected member counts are 26 per result, 12 per section and 28 in the summary.
    EXPECT_EQ(r.size(), 26u);
    EXPECT_EQ(r["analyzeError"], "boom");
    EXPECT_TRUE(r["autofixError"].is_null());
    EXPECT_EQ(r["autofixRefused"], false);
    EXPECT_TRUE(r["visualDiffError"].is_null());
    EXPECT_EQ(r["monotonicChecksOk"], true);
    EXPECT_EQ(r["monotonicRulesOk"], true);
    EXPECT_EQ(r["visualDiffZero"], true);
    EXPECT_EQ(r["visualDiffChangedPixels"], 0);
    EXPECT_EQ(j["sections"]["7.1 General"].size(), 12u);
    EXPECT_EQ(j["sections"]["7.1 General"]["crashes"], 1);

    const json& s = j["summary"];
    EXPECT_EQ(s.size(), 28u);
    EXPECT_EQ(s["discoveredFiles"], 1);
    EXPECT_EQ(s["expectedManifestFiles"], 2);
    EXPECT_EQ(s["missingManifestFiles"], json::array({"gone.pdf"}));
    EXPECT_EQ(s["missingManifestFilesCount"], 1);
    EXPECT_EQ(s["emptyCorpus"], true);
    EXPECT_EQ(s["analyzeCrashes"], 1);
    // Three hard failures: the size gate (one file against two manifest entries), one missing
    // manifest entry and one analyze crash.
    EXPECT_EQ(s["hardFailures"], 3);
    EXPECT_EQ(s["gateReasons"], json::array({"discovered 1 PDF(s), below required --min-files 2",
                                             "missingManifestFiles=1 (sample: [gone.pdf])",
                                             "analyzeCrashes=1"}));

    // A huge pixel count is written exactly; a run without engine has empty containers.
    CorpusFileResult px = good("p.pdf", "fail", false);
    px.visualDiffChangedPixels = UINT64_MAX;
    // A NaN elapsed time is written as null, and empty sections as {}; the summary is built from a
    // default CorpusGateOutcome.
    const std::string t2 = serialize_report(
        build_report_json(OracleOptions{}, std::nan(""), 0, {px}, {}, CorpusGateOutcome{}));
    EXPECT_NE(t2.find("\"visualDiffChangedPixels\": 18446744073709551615"), std::string::npos);
    EXPECT_NE(t2.find("\"elapsedSec\": null"), std::string::npos);
    EXPECT_NE(t2.find("\"sections\": {}"), std::string::npos);
    const std::string t3 = serialize_report(
        build_report_json(OracleOptions{}, 0.25, 3, {}, {}, CorpusGateOutcome{}));
    EXPECT_NE(t3.find("\"results\": []"), std::string::npos);
    EXPECT_NE(t3.find("\"expectedManifest\": null"), std::string::npos);
    EXPECT_NE(t3.find("\"discoveredFiles\": 3"), std::string::npos);
}

TEST(OracleReport, WritingIntoNewFolderAndFailure) {
    TempDir tmp;
    OracleOptions o;
    o.reportPath = tmp / "a/b/report.json";
    std::ostringstream out;
    // write_report creates the missing parent folders, and it prints the path line only after the
    // write succeeds.
    ASSERT_TRUE(write_report(o, 1.0, 0, {}, {}, CorpusGateOutcome{}, out).ok());
    EXPECT_EQ(out.str(), "\nDetailed JSON report written to: " + o.reportPath.string() + "\n");
    std::ifstream f(o.reportPath);
    const std::string first((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(json::parse(first)["summary"]["total"], 0);
    // Only the report itself is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "a/b"), fs::directory_iterator()), 1);

    // Parent is a file: the write fails and nothing is printed.
    {
        std::ofstream blocker(tmp / "file");
        blocker << "x";
    }
    o.reportPath = tmp / "file/report.json";
    out.str("");
    auto failed = write_report(o, 1.0, 0, {}, {}, CorpusGateOutcome{}, out);
    ASSERT_FALSE(failed.ok());
    // The error text carries the system's message for the failed path.
    EXPECT_NE(failed.error().find("Not a directory"), std::string::npos) << failed.error();
    EXPECT_EQ(out.str(), "");

    // A report path that is a folder fails and leaves the folder alone.
    fs::create_directories(tmp / "dir.json/keep");
    o.reportPath = tmp / "dir.json";
    EXPECT_FALSE(write_report(o, 1.0, 0, {}, {}, CorpusGateOutcome{}, out).ok());
    EXPECT_TRUE(fs::exists(tmp / "dir.json/keep"));
    // tmp must hold just a, file and dir.json, so the failed writes left no other file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 3);
}

}  // namespace
