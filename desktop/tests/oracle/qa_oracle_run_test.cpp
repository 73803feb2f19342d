// Whole oracle runs against the scriptable fake engine: per-file evaluation,
// engine failures, fatal stops, pre-flight and exit statuses. PDFium is a
// placeholder library here, so every comparison fails to bind; the real
// comparisons are in pdfium_qa_oracle_run_test.cpp.
#include <fstream>
#include <sstream>

#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "oracle/options.h"
#include "oracle/run.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using tarvik::test::read_file;
using namespace tarvik::oracle;
using nlohmann::json;
using tarvik::test::ScopedEnv;
using tarvik::test::TempDir;

namespace {

// Reads a JSON-lines log written by the fake engine: one object per nonempty line, in file order;
// a malformed line makes json::parse throw.
std::vector<json> read_lines(const fs::path& p) {
    std::vector<json> out;
    std::istringstream in(read_file(p));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(json::parse(line));
    }
    return out;
}

// The ping reply that script() installs whenever a scenario gives none of its own; its texts feed
// the banner checked in the first run test.
const json kPing = {{"engine", "fake-engine"}, {"verapdf", nullptr}, {"rules", "fake rules 9"},
                    {"pdfbox", "2.0.27"}};

// One oracle run in a scratch folder with the fake engine and a placeholder
// PDFium library.
class OracleRun : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so tmp must come before the paths that are
    // built from it.
    TempDir tmp;
    fs::path corpus = tmp / "corpus";
    fs::path report = tmp / "out/report.json";
    fs::path scenario = tmp / "scenario.json";
    fs::path requests = tmp / "requests.log";
    fs::path starts = tmp / "starts.log";
    // These three variables point the oracle at the fake engine as its Java binary, at the
    // scenario file as its engine jar, and at the scratch PDFium folder.
    ScopedEnv java{"TARVIK_JAVA_BIN", tarvik::test::fake_engine().string()};
    ScopedEnv jar{"TARVIK_ENGINE_JAR", scenario.string()};
    ScopedEnv pdfium{"TARVIK_PDFIUM_DIR", (tmp / "pdfium").string()};
    std::string out, err;

    void SetUp() override {
        fs::create_directories(tmp / "pdfium");
        // The file is plain text under the library's name, so binding PDFium fails and no visual
        // comparison can succeed.
        std::ofstream(tmp / "pdfium/libpdfium.so") << "not a library";
    }

    // Creates any missing folders first; the first path segment then becomes the file's section,
    // which is why the report has sections a, b and c.
    void add_pdf(const std::string& rel) {
        fs::create_directories((corpus / rel).parent_path());
        fs::copy_file(tarvik::test::tests_dir() / "fixtures/oracle/blank.pdf", corpus / rel);
    }

    // script({}) passes a null json, which becomes an empty object here before the ping entry is
    // added; a "ping" the caller gave is kept unchanged.
    void script(json methods) {
        if (methods.is_null()) methods = json::object();
        methods["ping"] = methods.value("ping", json{{"result", kPing}});
        std::ofstream(scenario) << json{{"requestLog", requests.string()},
                                        {"startLog", starts.string()},
                                        {"methods", methods}}
                                       .dump();
    }

    // Runs the oracle in-process with tmp/root as the repository root and replaces out and err
    // with the streams of this run only.
    int run(std::vector<std::string> args) {
        std::ostringstream o, e;
        const int status = run_qa_oracle(args, tmp / "root", o, e);
        out = o.str();
        err = e.str();
        return status;
    }

    // Returns the params of every logged request for one method, in order; it is empty when no
    // request log exists, as when no engine ever started.
    std::vector<json> requests_of(const std::string& method) {
        std::vector<json> got;
        if (!fs::exists(requests)) return got;
        for (auto& r : read_lines(requests)) {
            if (r["method"] == method) got.push_back(r["params"]);
        }
        return got;
    }

    // Every engine process the run started has been stopped (and reaped).
    void expect_engines_stopped() {
        // Signal 0 only probes for the process; a zombie still answers kill successfully, so this
        // fails both for a child still running and for one that was never reaped.
        ASSERT_TRUE(fs::exists(starts));
        for (const auto& s : read_lines(starts)) {
            const pid_t pid = s["pid"].get<pid_t>();
            EXPECT_NE(::kill(pid, 0), 0) << "engine " << pid << " still runs";
        }
    }
};

// Builds an analyze reply with `rules` issues, all in clause 7.1, numbered from 1, with only the
// first one autoFixable; for i = 1 this gives the label "7.1-t2 [01-001]" expected below.
json analysis(bool compliant, int rules, int checks) {
    json issues = json::array();
    for (int i = 0; i < rules; ++i) {
        issues.push_back({{"clause", "7.1"}, {"testNumber", i + 1}, {"matterhornCode", "01-00" + std::to_string(i)},
                          {"autoFixable", i == 0}});
    }
    return {{"result",
             {{"validation",
               {{"compliant", compliant}, {"failedRules", rules}, {"failedChecks", checks}, {"issues", issues}}}}}};
}

TEST_F(OracleRun, EachFileIsRecordedWhateverHappensToTheOthers) {
    add_pdf("a/0-fail-a.pdf");
    add_pdf("a/1-fail-b.pdf");
    add_pdf("a/2-pass-a.pdf");
    add_pdf("b/3-pass-b.pdf");
    add_pdf("b/4-fail-c.pdf");
    add_pdf("c/5-fail-d.pdf");
    const json fixed = {{"afterFailedRules", 0}, {"afterFailedChecks", 0},
                        {"actionsApplied", json::array({{{"code", "META"}, {"title", "Title"}, {"count", 1}}})}};
    // Analyze replies are used one per file in corpus order: file 0 errors, file 1 fails, files 2
    // and 3 are compliant, file 4 kills the engine and file 5 fails. The autofix list covers the
    // files that analysed.
    script({{"analyze", json::array({
                            {{"error", "cannot open\nthe file"}},
                            analysis(false, 2, 3),
                            analysis(true, 0, 0),
                            analysis(true, 0, 0),
                            {{"stderr", "engine fell over"}, {"exit", 3}},  // dies mid-run
                            analysis(false, 1, 1),
                        })},
            {"autofix", json::array({
                            {{"error", "fix failed"}},
                            {{"result", fixed}},                      // success, no output written
                            {{"copy", true}, {"result", fixed}},
                        })}});

    // The six failures are the two analyze errors (files 0 and 4), the fix error on file 1, the
    // claimed fix without output on file 2 and two disallowed skips. With --max-skipped-diffs 5,
    // three skips stay under the limit. The allow entry uses a backslash, and the verdict tests
    // show that the allow list matches exactly.
    const int status = run({corpus.string(), "wcag22", report.string(), "--allow-skip-diff",
                            "b\\3-pass-b.pdf", "--max-skipped-diffs", "5"});
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("Discovered 6 PDF test files.\n"
                       "Tarvik Corpus QA Oracle \xE2\x80\x94 Engine: fake-engine (Rules fake rules 9, PDFBox "
                       "2.0.27) | Flavour: wcag22 | Corpus: " + corpus.string() + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(err, "QA_ORACLE_FAILED: 6 failure(s) detected (analyzeCrashes=2, autofixCrashes=1, "
                   "missingOutputs=1, disallowedVisualSkips=2). Pass --allow-failures for "
                   "diagnostic-only exit 0.\n");

    // Requests: the flavour unchanged, targetPart "1" for "wcag22", output names by list position.
    const auto analyzes = requests_of("analyze");
    ASSERT_EQ(analyzes.size(), 6u);
    EXPECT_EQ(analyzes[0], (json{{"flavour", "wcag22"}, {"path", (corpus / "a/0-fail-a.pdf").string()}}));
    const auto fixes = requests_of("autofix");
    ASSERT_EQ(fixes.size(), 4u);
    std::vector<std::string> names;
    for (const auto& f : fixes) {
        EXPECT_EQ(f["options"], (json{{"targetPart", "1"}}));
        EXPECT_EQ(f["flavour"], "wcag22");
        names.push_back(fs::path(f["outputPath"].get<std::string>()).filename().string());
    }
    // Output names follow each file's position in the list, so files 0 and 4, whose analysis
    // failed, never get an out_0 or out_4.
    EXPECT_EQ(names, (std::vector<std::string>{"out_1.pdf", "out_2.pdf", "out_3.pdf", "out_5.pdf"}));
    const fs::path temp = fs::path(fixes[0]["outputPath"].get<std::string>()).parent_path();
    // rfind with position 0 acts as a prefix test: the outputs go into a fresh tarvik-corpus-
    // folder, which must be removed by the end of the run.
    EXPECT_EQ(temp.filename().string().rfind("tarvik-corpus-", 0), 0u);
    EXPECT_FALSE(fs::exists(temp)) << "temporary folder left behind";
    EXPECT_EQ(requests_of("ping").size(), 1u);
    // Two engine starts but only one ping: after the engine died the run went on with a second
    // process.
    EXPECT_EQ(read_lines(starts).size(), 2u);  // restarted after the death
    expect_engines_stopped();

    const json rep = json::parse(read_file(report));
    const json& rs = rep["results"];
    ASSERT_EQ(rs.size(), 6u);
    // The engine's error text is stored unchanged, newline included.
    EXPECT_EQ(rs[0]["analyzeError"], "cannot open\nthe file");
    EXPECT_EQ(rs[0]["autofixOk"], false);
    EXPECT_TRUE(rs[0]["visualDiffError"].is_null());
    // Every failing issue gets a label, while the Tier-1 list keeps only the autoFixable one,
    // which is the first issue built by analysis().
    EXPECT_EQ(rs[1]["beforeRules"], json::array({"7.1-t1 [01-000]", "7.1-t2 [01-001]"}));
    EXPECT_EQ(rs[1]["beforeTier1Rules"], json::array({"7.1-t1 [01-000]"}));
    EXPECT_EQ(rs[1]["autofixError"], "fix failed");
    EXPECT_EQ(rs[2]["autofixOk"], true);
    EXPECT_EQ(rs[2]["outputFileExists"], false);
    // A fix that reports success without writing a file gets this fixed error text, and the visual
    // comparison is not attempted.
    EXPECT_EQ(rs[2]["visualDiffError"], "Auto-Fix reported success without creating output PDF");
    EXPECT_EQ(rs[3]["outputFileExists"], true);
    EXPECT_EQ(rs[3]["visualDiffChecked"], false);
    EXPECT_NE(rs[3]["visualDiffError"].get<std::string>().find("Failed to bind PDFium library"),
              std::string::npos)
        << rs[3]["visualDiffError"];
    EXPECT_EQ(rs[3]["actionsApplied"], json::array({"META: Title (1)"}));
    // An engine death is charged to the file being analysed, with the engine's stderr appended to
    // the fixed prefix.
    EXPECT_EQ(rs[4]["analyzeError"], "tarvik-engine worker exited unexpectedly: engine fell over");
    EXPECT_EQ(rs[5]["analyzeOk"], true);
    EXPECT_EQ(rs[5]["fullyFixed"], true);
    EXPECT_EQ(rep["sections"]["a"]["total"], 3);
    EXPECT_EQ(rep["sections"]["b"]["crashes"], 1);
    EXPECT_EQ(rep["summary"]["visualDiffSkipped"], 3);
    EXPECT_EQ(rep["summary"]["disallowedVisualSkips"], 2);
    // The value is null because no --expected-manifest was given.
    EXPECT_TRUE(rep["expectedManifest"].is_null());
    EXPECT_GT(rep["elapsedSec"].get<double>(), 0.0);
}

TEST_F(OracleRun, MissingMembersAndOddRepliesReadAsDefaults) {
    add_pdf("a-fail.pdf");
    add_pdf("b-fail.pdf");
    // The first file gets an empty result object and the second an error whose value is a number.
    // The autofix reply is a single object, not a list, and it answers the one fix request.
    script({{"analyze", json::array({{{"result", json::object()}}, {{"error", 17}}})},
            {"autofix", {{"result", {{"afterFailedRules", 1.0}, {"actionsApplied", json::array({json::object(), "x"})}}}}}});
    EXPECT_EQ(run({corpus.string(), "ua1", report.string(), "--allow-failures"}), 0);
    const json rs = json::parse(read_file(report))["results"];
    ASSERT_EQ(rs.size(), 2u);
    // No "validation": analysed, not compliant, no counts, no labels; the fix still runs.
    EXPECT_EQ(rs[0]["analyzeOk"], true);
    EXPECT_EQ(rs[0]["beforeCompliant"], false);
    EXPECT_EQ(rs[0]["beforeRules"], json::array());
    EXPECT_EQ(rs[0]["autofixOk"], true);
    // Counts accept only unsigned integers, so 1.0 reads as 0 and the file counts as compliant
    // after the fix.
    EXPECT_EQ(rs[0]["afterFailedRules"], 0);  // 1.0 is no count
    EXPECT_EQ(rs[0]["afterCompliant"], true);
    // An action object with no code, title or count, and a bare string, both give the label ":
    // (0)".
    EXPECT_EQ(rs[0]["actionsApplied"], json::array({":  (0)", ":  (0)"}));
    // The fix claimed success but wrote nothing.
    EXPECT_EQ(rs[0]["visualDiffError"], "Auto-Fix reported success without creating output PDF");
    // An error reply whose "error" is not a text.
    EXPECT_EQ(rs[1]["analyzeError"], "Unknown tarvik-engine error");
    EXPECT_EQ(requests_of("autofix").size(), 1u);
    expect_engines_stopped();
}

TEST_F(OracleRun, FailedPingIsFatalAndStopsTheEngine) {
    add_pdf("x-pass.pdf");
    script({{"ping", {{"error", "no rules loaded"}}}});
    // 101 is the fatal status: a failed ping stops the run before any analyze, prints no summary,
    // writes no report and still stops the engine.
    EXPECT_EQ(run({corpus.string(), "ua1", report.string()}), 101);
    EXPECT_EQ(err, "qa_oracle: fatal error: Engine daemon ping failed: no rules loaded\n");
    EXPECT_EQ(out.find("SUMMARY"), std::string::npos);
    EXPECT_FALSE(fs::exists(report));
    EXPECT_TRUE(requests_of("analyze").empty());
    expect_engines_stopped();
}

TEST_F(OracleRun, BannerShowsQuestionMarksForNonTexts) {
    add_pdf("x-pass.pdf");
    // The engine field is a number, rules is missing and pdfbox is null: each of them must show as
    // "?" in the banner.
    script({{"ping", {{"result", {{"engine", 1}, {"verapdf", "x"}, {"pdfbox", nullptr}}}}},
            {"analyze", analysis(true, 0, 0)},
            {"autofix", {{"copy", true}, {"result", {{"afterFailedRules", 0}, {"afterFailedChecks", 0}}}}}});
    // Failures allowed: gates fire (the comparison cannot bind) but the status is 0.
    EXPECT_EQ(run({corpus.string(), "ua2", report.string(), "--allow-failures"}), 0);
    EXPECT_NE(out.find("Engine: ? (Rules ?, PDFBox ?) | Flavour: ua2"), std::string::npos) << out;
    EXPECT_EQ(err, "");
    // "ua2" yields targetPart "2", where "ua1" and "wcag22" yield "1".
    EXPECT_EQ(requests_of("autofix").at(0)["options"], (json{{"targetPart", "2"}}));
    const json rep = json::parse(read_file(report));
    // The bind failure is a skip that is not on the allow list, and the default
    // --max-skipped-diffs of 0 lets no skip through, so both gates fire.
    EXPECT_EQ(rep["summary"]["gateReasons"],
              json::array({"disallowedVisualSkips=1", "visualDiffSkipped=1 exceeds --max-skipped-diffs=0"}));
}

TEST_F(OracleRun, PreflightFailureKeepsTheEngineOffUnlessFailuresAreAllowed) {
    add_pdf("s/present-pass.pdf");
    fs::create_directories(tmp / "root");
    // The manifest lists two files but only one exists; its size of two also raises the required
    // minimum to 2.
    std::ofstream(tmp / "root/m.txt") << "s/present-pass.pdf\ns/missing-fail.pdf\n";
    script({{"analyze", analysis(true, 0, 0)},
            {"autofix", {{"result", {{"afterFailedRules", 0}, {"afterFailedChecks", 0}}}}}});

    // Relative manifest path found under the repository root.
    EXPECT_EQ(run({corpus.string(), "ua1", report.string(), "--expected-manifest", "m.txt"}), 1);
    EXPECT_FALSE(fs::exists(starts)) << "engine started although the pre-flight failed";
    EXPECT_NE(out.find("Loaded frozen corpus manifest " + (tmp / "root/m.txt").string() +
                       " (2 expected PDFs).\nDiscovered 1 PDF test files.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Total PDFs tested          : 0\n"), std::string::npos);
    json rep = json::parse(read_file(report));
    EXPECT_EQ(rep["results"], json::array());
    EXPECT_EQ(rep["sections"], json::object());
    EXPECT_EQ(rep["expectedManifest"], (tmp / "root/m.txt").string());
    EXPECT_EQ(rep["summary"]["discoveredFiles"], 1);
    EXPECT_EQ(rep["summary"]["gateReasons"],
              json::array({"discovered 1 PDF(s), below required --min-files 2",
                           "missingManifestFiles=1 (sample: [s/missing-fail.pdf])"}));
    EXPECT_EQ(err, "QA_ORACLE_FAILED: 2 failure(s) detected (discovered 1 PDF(s), below required "
                   "--min-files 2, missingManifestFiles=1 (sample: [s/missing-fail.pdf])). Pass "
                   "--allow-failures for diagnostic-only exit 0.\n");

    // With --allow-failures the engine runs over every listed file all the same.
    EXPECT_EQ(run({corpus.string(), "ua1", report.string(), "--expected-manifest", "m.txt",
                   "--allow-failures"}),
              0);
    EXPECT_EQ(requests_of("analyze").size(), 1u);
    rep = json::parse(read_file(report));
    EXPECT_EQ(rep["results"].size(), 1u);
    expect_engines_stopped();
}

TEST_F(OracleRun, EarlyEndsWriteNoReport) {
    script({});
    add_pdf("x-pass.pdf");
    // A negative --min-files is a usage error: status 2, before anything is printed.
    EXPECT_EQ(run({corpus.string(), "ua1", report.string(), "--min-files", "-1"}), 2);
    EXPECT_EQ(err, "Invalid or missing value for --min-files\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(run({(tmp / "nope").string(), "ua1", report.string()}), 1);
    EXPECT_EQ(err, "Corpus dir does not exist: " + (tmp / "nope").string() + "\n");
    std::ofstream(tmp / "empty.txt") << "# nothing\n";
    // A manifest with only a comment line holds no entries: status 2, raised before discovery,
    // since no "Discovered" line appears.
    EXPECT_EQ(run({corpus.string(), "ua1", report.string(), "--expected-manifest",
                   (tmp / "empty.txt").string()}),
              2);
    EXPECT_EQ(err, "Expected corpus manifest " + (tmp / "empty.txt").string() + " contains zero PDF entries\n");
    EXPECT_EQ(out.find("Discovered"), std::string::npos);
    EXPECT_FALSE(fs::exists(report));
    EXPECT_FALSE(fs::exists(starts));
}

TEST_F(OracleRun, EmptyCorpusNeverStartsTheEngine) {
    script({});
    fs::create_directories(corpus);
    EXPECT_EQ(run({corpus.string(), "ua1", report.string()}), 1);
    EXPECT_FALSE(fs::exists(starts));
    EXPECT_NE(out.find("Discovered 0 PDF test files.\n"), std::string::npos);
    // The empty corpus is flagged in the summary as well as failing the size gate.
    EXPECT_EQ(json::parse(read_file(report))["summary"]["emptyCorpus"], true);
    // --min-files 0 lets an empty corpus pass.
    EXPECT_EQ(run({corpus.string(), "ua1", report.string(), "--min-files", "0"}), 0);
    EXPECT_EQ(err, "");
}

TEST_F(OracleRun, UnwritableReportIsFatalAfterTheSummary) {
    script({});
    fs::create_directories(corpus);
    std::ofstream(tmp / "blocker") << "x";
    // The report's parent is a regular file, so writing fails after the summary is printed; the
    // status is the fatal 101 and the gate message is never printed.
    EXPECT_EQ(run({corpus.string(), "ua1", (tmp / "blocker/report.json").string(), "--min-files", "0"}), 101);
    EXPECT_NE(out.find("SUMMARY"), std::string::npos);
    EXPECT_EQ(out.find("Detailed JSON report"), std::string::npos);
    EXPECT_EQ(err.rfind("Failed to write JSON report: ", 0), 0u) << err;
    EXPECT_EQ(err.find("QA_ORACLE_FAILED"), std::string::npos);
}

}  // namespace
