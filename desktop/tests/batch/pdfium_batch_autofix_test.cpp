// Batch auto-fix against the scriptable fake engine and the real PDFium (the
// visual safety check renders every output): the requests, the row updates,
// every failure row (engine error, visual refusal, engine death, a save that
// fails), cancel between files, and the rule that inputs and existing files
// are never written and no partial output is left under a final name.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "batch/batch_autofix.h"
#include "batch/compliance_report.h"
#include "batch_test_support.h"

namespace fs = std::filesystem;
using namespace tarvik;
using namespace tarvik::test;
using nlohmann::json;

namespace {

// Builds the engine's answer to one autofix request: the counts left after the fix, zero by
// default so the file then passes, and two applied actions. The second action has no code and a
// numeric title, and the first test shows that such an entry reaches the row as "[] ".
json fixed_result(int afterRules = 0, int afterChecks = 0) {
    return json{{"afterFailedRules", afterRules},
                {"afterFailedChecks", afterChecks},
                {"actionsApplied", json::array({{{"code", "META"}, {"title", "Title set"}, {"count", 1}},
                                                {{"title", 7}}})}};
}

// Wraps a result in a script step that also copies the input to the requested output, so the
// output is byte for byte the input and the 150 DPI check finds no changed pixel.
json copy_and(json result) { return json{{"copy", true}, {"result", std::move(result)}}; }

// A failing, tagged row for one of the small test PDFs placed under `folder`.
BatchFileSummary failing(const fs::path& folder, const std::string& relPath, const std::string& fixture = "blank.pdf") {
    return failing_row(folder, relPath, small_pdf(fixture));
}

// Sends the whole scan report and the output folder as one batch_autofix_folder call and records
// its progress events in `log`. The raw result is returned so that a test can look at a failed
// call, which fix_keeping_inputs does not allow.
Result<nlohmann::ordered_json> fix(Workspace& ws, const BatchScanReport& report, const fs::path& out, EventLog& log) {
    return call_with_events(ws, "batch_autofix_folder", json{{"report", report_json(report)}, {"outputDir", out.string()}},
                            log);
}

// Runs the fix, checks that no input changed and answers the updated report.
BatchScanReport fix_keeping_inputs(Workspace& ws, const BatchScanReport& report, const fs::path& out, EventLog& log) {
    return run_keeping_inputs(ws, "batch_autofix_folder", report, json{{"outputDir", out.string()}}, log);
}

std::vector<json> autofix_requests(Workspace& ws) {
    // Keeps only the params of "autofix" requests, in the order the engine got them, so a test can
    // check both what was sent and how many files reached the engine.
    std::vector<json> out;
    for (auto& r : ws.requests()) {
        if (r["method"] == "autofix") out.push_back(r["params"]);
    }
    return out;
}

}  // namespace

TEST(BatchAutofix, FixesFailingRowsAndLeavesTheRest) {
    Workspace ws(json{{"autofix", copy_and(fixed_result())}}, pdfium_dir());
    const fs::path in = ws.dir() / "in";
    BatchFileSummary top = failing(in, "a.pdf");
    top.language = "de-DE";
    BatchFileSummary deep = failing(in, "sub/deeper/b.pdf");
    deep.language = "portugues-pt";  // a /Lang that is no language tag
    BatchFileSummary compliant = failing(in, "ok.pdf");
    compliant.compliant = true;
    compliant.failedChecks = 0;
    BatchFileSummary alreadyFixed = failing(in, "fixed.pdf");
    alreadyFixed.afterCompliant = true;
    alreadyFixed.afterFailedChecks = 0;
    alreadyFixed.triageTier = "keep";
    BatchFileSummary broken = failing(in, "broken.pdf");
    broken.error = "scan failed";
    broken.triageTier = "error";
    // Rows in order: compliant, top, broken, alreadyFixed, deep. Only top and deep are failing
    // with no error and no after verdict, so only they are sent, and the progress total is 2. The
    // 99 is carried through to the result's totalAutoFixableChecks unchanged.
    const BatchScanReport report = report_of({compliant, top, broken, alreadyFixed, deep}, "xUA2x", 99);
    const fs::path out = ws.dir() / "out";
    EventLog log;
    const BatchScanReport after = fix_keeping_inputs(ws, report, out, log);
    // Each copy keeps its relative folder under the output folder and is named after its input's
    // stem plus "_PDFUA_Fixed.pdf": "sub/deeper/b.pdf" becomes "sub/deeper/b_PDFUA_Fixed.pdf". The
    // listing shows no temporary file left behind.
    EXPECT_EQ(tree(out), (std::vector<std::string>{"a_PDFUA_Fixed.pdf", "sub", "sub/deeper", "sub/deeper/b_PDFUA_Fixed.pdf"}));
    EXPECT_EQ(read_file(out / "a_PDFUA_Fixed.pdf"), read_file(top.filePath));

    // Rows keep the order of the incoming report, so index 1 is still `top`.
    const auto& a = after.files[1];
    EXPECT_EQ(a.fixedOutputPath, (out / "a_PDFUA_Fixed.pdf").string());
    EXPECT_EQ(a.afterCompliant, true);
    EXPECT_EQ(a.afterFailedRules, 0u);
    EXPECT_EQ(a.afterFailedChecks, 0u);
    EXPECT_EQ(a.visualDiffZero, true);
    EXPECT_EQ(a.visualDiffChangedPixels, 0u);
    EXPECT_EQ(a.triageTier, "pass");
    EXPECT_EQ(a.effortScore, 0);
    // Each action becomes "[code] title". The second action, with no code and a title that is not
    // a string, gives "[] ".
    EXPECT_EQ(a.actionsApplied, (std::vector<std::string>{"[META] Title set", "[] "}));
    EXPECT_FALSE(a.error);
    EXPECT_EQ(after.files[4].fixedOutputPath, (out / "sub" / "deeper" / "b_PDFUA_Fixed.pdf").string());

    // The compliant row without an after verdict gets the pass values; the
    // others stay as they came.
    const auto& ok = after.files[0];
    EXPECT_EQ(ok.afterCompliant, true);
    EXPECT_EQ(ok.afterFailedRules, 0u);
    EXPECT_EQ(ok.visualDiffZero, true);
    EXPECT_EQ(ok.visualDiffChangedPixels, 0u);
    EXPECT_EQ(ok.triageTier, "pass");
    EXPECT_FALSE(ok.fixedOutputPath);
    // A row with an error, or one that already has an after verdict, comes back equal field for
    // field.
    EXPECT_EQ(after.files[2], report.files[2]);
    EXPECT_EQ(after.files[3], report.files[3]);

    // Four pass: ok, alreadyFixed, and a and b after their fix, which leaves zero checks. broken
    // is the one error, and the failed-check total is the sum of the after counts, all zero.
    EXPECT_EQ(after.compliantFiles, 4u);
    EXPECT_EQ(after.failingFiles, 0u);
    EXPECT_EQ(after.errorFiles, 1u);
    EXPECT_EQ(after.totalFailedChecks, 0u);
    EXPECT_EQ(after.totalAutoFixableChecks, 99u);
    EXPECT_EQ(after.totalFiles, 5u);
    EXPECT_FALSE(after.cancelled);

    // One event per eligible row, numbered among eligible rows only and naming the file without
    // its folders.
    EXPECT_EQ(log.events(), (std::vector<std::string>{progress("autofix", 1, 2, "a.pdf", false),
                                                      progress("autofix", 2, 2, "b.pdf", false)}));
    const auto requests = autofix_requests(ws);
    ASSERT_EQ(requests.size(), 2u);
    // The engine writes to a hidden temporary file in the output folder, ".tarvik-autofix-" plus
    // 32 hex digits plus ".tmp.pdf", never to the final name. The output path is escaped before it
    // is put into the pattern, so its dots and brackets match only themselves.
    const std::string tmp = requests[0]["outputPath"];
    EXPECT_TRUE(std::regex_match(tmp, std::regex(std::regex_replace(out.string(), std::regex("[.^$|()\\[\\]{}*+?\\\\]"),
                                                                    "\\$&") +
                                                 "/\\.tarvik-autofix-[0-9a-f]{32}\\.tmp\\.pdf")))
        << tmp;
    // The request carries the row's flavour, its input path and its own language, the file's name
    // without folders and targetPart "2" for this flavour.
    EXPECT_EQ(requests[0], (json{{"flavour", "xUA2x"},
                                 {"inputPath", top.filePath},
                                 {"options", {{"language", "de-DE"}, {"sourceFileName", "a.pdf"}, {"targetPart", "2"}}},
                                 {"outputPath", tmp}}));
    // A document's own "portugues-pt" goes as it is: the engine reads what it
    // plainly means or writes no language and says so, never another in its place.
    EXPECT_EQ(requests[1]["options"],
              (json{{"language", "portugues-pt"}, {"sourceFileName", "b.pdf"}, {"targetPart", "2"}}));
}

TEST(BatchAutofix, EveryFailureStaysInItsRow) {
    const std::string mark = read_file(small_pdf("mark.pdf"));
    // The fake engine takes one scripted answer per request, in order. The rows get, in turn: an
    // engine error; a different PDF written as the output, which fails the visual check; a worker
    // that dies; a good copy whose final name cannot be saved; and a copy whose counts are -1 and
    // 2.5.
    Workspace ws(json{{"autofix", json::array({
                                      {{"error", "cannot fix: encrypted"}},
                                      {{"writeOutput", mark}, {"result", fixed_result()}},
                                      {{"stderr", "killed mid-request"}, {"exit", 1}},
                                      copy_and(fixed_result()),
                                      copy_and(json{{"afterFailedRules", -1}, {"afterFailedChecks", 2.5}}),
                                  })}},
                 pdfium_dir());
    const fs::path in = ws.dir() / "in";
    BatchFileSummary refused = failing(in, "refused.pdf");
    // This row starts out with an earlier output path and a pixel count of 0, so the test can show
    // that a refusal clears both and leaves nothing stale.
    refused.fixedOutputPath = "/earlier/copy.pdf";
    refused.visualDiffChangedPixels = 0;
    // The input name "n"×249 + ".pdf" is 253 characters, within a 255-character file name limit.
    // The output name "n"×249 + "_PDFUA_Fixed.pdf" is 265 characters, so only the save fails, with
    // error 36.
    const std::string longName(249, 'n');
    const BatchScanReport report = report_of({failing(in, "engine-error.pdf"), refused, failing(in, "death.pdf"),
                                              failing(in, longName + ".pdf"), failing(in, "fine.pdf")});
    const fs::path out = ws.dir() / "out";
    EventLog log;
    const BatchScanReport after = fix_keeping_inputs(ws, report, out, log);

    EXPECT_EQ(after.files[0].error, "cannot fix: encrypted");
    const auto& v = after.files[1];
    ASSERT_TRUE(v.error);
    // rfind with position 0 answers 0 only when the message starts with the given text.
    EXPECT_EQ(v.error->rfind("Batch Auto-Fix aborted: 150 DPI visual safety check detected ", 0), 0u) << *v.error;
    EXPECT_FALSE(v.fixedOutputPath);
    EXPECT_EQ(v.visualDiffZero, false);
    EXPECT_FALSE(v.visualDiffChangedPixels);  // never a stale "0px"
    // A dead worker's message includes what it wrote to stderr.
    EXPECT_EQ(after.files[2].error, "tarvik-engine worker exited unexpectedly: killed mid-request");
    EXPECT_TRUE(failed_save_of_long_path(after.files[3].error, out / (longName + "_PDFUA_Fixed.pdf"),
                                         "File name too long (os error 36)"));
    // All four failure rows end the same way: tier "error", effort 100 and no after verdict.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(after.files[i].triageTier, "error") << i;
        EXPECT_EQ(after.files[i].effortScore, 100) << i;
        EXPECT_FALSE(after.files[i].afterCompliant) << i;
    }
    // Counts the engine gives in a form that cannot be read: the row's own.
    const auto& fine = after.files[4];
    // The engine's -1 and 2.5 cannot be read as counts, so the row keeps its own scan counts, 2
    // rules and 6 checks, and still fails.
    EXPECT_FALSE(fine.error);
    EXPECT_EQ(fine.afterFailedRules, 2u);
    EXPECT_EQ(fine.afterFailedChecks, 6u);
    EXPECT_EQ(fine.afterCompliant, false);
    EXPECT_TRUE(fine.actionsApplied.empty());
    EXPECT_EQ(fine.triageTier, "manual_review");
    EXPECT_EQ(fine.effortScore, 61);
    // Only the one good copy is there: no temporary file, nothing partial.
    EXPECT_EQ(tree(out), std::vector<std::string>{"fine_PDFUA_Fixed.pdf"});
    // The four error rows count as errors and add no checks, so the 6 checks all come from `fine`.
    EXPECT_EQ(after.errorFiles, 4u);
    EXPECT_EQ(after.failingFiles, 1u);
    EXPECT_EQ(after.totalFailedChecks, 6u);
    // Each eligible row gets its progress event, whether its fix failed or not.
    EXPECT_EQ(log.events().size(), 5u);
}

TEST(BatchAutofix, OutputFolderIsTheInputFolder) {
    Workspace ws(json{{"autofix", copy_and(fixed_result())}}, pdfium_dir());
    const fs::path in = ws.dir() / "in";
    // The first choice of name for x.pdf is already taken, so the copy must take another name and
    // this file must stay untouched.
    place_pdf(in / "x_PDFUA_Fixed.pdf", "mark.pdf");  // an unrelated file holds a first choice
    // Report.pdf's first choice, Report_PDFUA_Fixed.pdf, is itself an input, so its copy becomes
    // Report_PDFUA_Fixed_2.pdf. That input's own copy, Report_PDFUA_Fixed_PDFUA_Fixed.pdf, is
    // free, so it gets no SAFE_SAVE note and keeps just the two scripted actions.
    const BatchScanReport report = report_of({failing(in, "Report.pdf"), failing(in, "Report_PDFUA_Fixed.pdf"),
                                              failing(in, "x.pdf"), failing(in, "../escape/e.pdf")});
    const std::string unrelated = read_file(in / "x_PDFUA_Fixed.pdf");
    EventLog log;
    const BatchScanReport after = fix_keeping_inputs(ws, report, in, log);
    EXPECT_EQ(read_file(in / "x_PDFUA_Fixed.pdf"), unrelated);
    EXPECT_EQ(after.files[0].fixedOutputPath, (in / "Report_PDFUA_Fixed_2.pdf").string());
    EXPECT_EQ(after.files[0].actionsApplied.back(),
              "[SAFE_SAVE] Existing file preserved; saved as Report_PDFUA_Fixed_2.pdf");
    EXPECT_EQ(after.files[1].fixedOutputPath, (in / "Report_PDFUA_Fixed_PDFUA_Fixed.pdf").string());
    EXPECT_EQ(after.files[1].actionsApplied.size(), 2u);
    EXPECT_EQ(after.files[2].fixedOutputPath, (in / "x_PDFUA_Fixed_2.pdf").string());
    // A relative folder that climbs out stays inside the output folder.
    EXPECT_EQ(after.files[3].fixedOutputPath, (in / "escape" / "e_PDFUA_Fixed.pdf").string());
    // The ".." was dropped rather than followed, so nothing lands beside the output folder.
    EXPECT_FALSE(fs::exists(ws.dir() / "escape" / "e_PDFUA_Fixed.pdf"));
}

TEST(BatchAutofix, CancelBetweenFiles) {
    TempDir signals;
    // The second step creates the file "second" and then blocks until "go" exists. The test
    // therefore cancels while 2.pdf is in progress and lets it finish afterwards.
    Workspace ws(json{{"autofix", json::array({copy_and(fixed_result()),
                                               {{"touch", (signals / "second").string()},
                                                {"waitFor", (signals / "go").string()},
                                                {"copy", true},
                                                {"result", fixed_result()}},
                                               copy_and(fixed_result())})}},
                 pdfium_dir());
    const fs::path in = ws.dir() / "in";
    BatchFileSummary compliantLate = failing(in, "late-ok.pdf");
    compliantLate.compliant = true;
    const BatchScanReport report =
        report_of({failing(in, "1.pdf"), failing(in, "2.pdf"), compliantLate, failing(in, "3.pdf")});
    const fs::path out = ws.dir() / "out";
    EventLog log;
    // Runs on another thread because the call blocks inside the engine until the test creates
    // "go".
    auto job = std::async(std::launch::async, [&] { return fix(ws, report, out, log); });
    ASSERT_TRUE(wait_for_file(signals / "second"));
    ASSERT_TRUE(ws.call("cancel_batch_job").ok());
    touch(signals / "go");
    auto r = job.get();
    ASSERT_TRUE(r.ok()) << r.error();
    const BatchScanReport after = read_report(r);
    EXPECT_TRUE(after.cancelled);
    // A cancel does not stop the file in progress; it is finished and kept.
    EXPECT_TRUE(after.files[1].fixedOutputPath);  // the file in progress was finished
    EXPECT_EQ(after.files[2].afterCompliant, true);  // passed over before the cancel was seen
    EXPECT_EQ(after.files[3], report.files[3]);       // the rest stays as it came
    EXPECT_EQ(tree(out), (std::vector<std::string>{"1_PDFUA_Fixed.pdf", "2_PDFUA_Fixed.pdf"}));
    // Three rows are eligible. The last event repeats the count reached, 2 of 3, with no name and
    // the cancelled flag set.
    EXPECT_EQ(log.events(), (std::vector<std::string>{progress("autofix", 1, 3, "1.pdf", false),
                                                      progress("autofix", 2, 3, "2.pdf", false),
                                                      progress("autofix", 2, 3, "", true)}));

    // A cancel before the first eligible row: rows before it still get their
    // pass values, no file is fixed.
    BatchFileSummary compliantEarly = failing(in, "early-ok.pdf");
    compliantEarly.compliant = true;
    const BatchScanReport second = report_of({compliantEarly, failing(in, "4.pdf"), compliantLate});
    // A flag already set before the run, passed straight to run_batch_autofix with the workspace's
    // engine and renderer.
    BatchCancelFlag flag(true);
    EventLog early;
    auto stopped = run_batch_autofix(second, ws.dir() / "out2", *ws.state().engine, *ws.state().renderer, flag,
                                     early.emitter());
    ASSERT_TRUE(stopped.ok());
    EXPECT_TRUE(stopped->cancelled);
    EXPECT_EQ(stopped->files[0].afterCompliant, true);
    EXPECT_EQ(stopped->files[2], second.files[2]);
    // Cancelled at 0 of 1 eligible rows. The request count is still the 2 from the first run, so
    // this run sent none.
    EXPECT_EQ(early.events(), std::vector<std::string>{progress("autofix", 0, 1, "", true)});
    EXPECT_TRUE(tree(ws.dir() / "out2").empty());
    EXPECT_EQ(autofix_requests(ws).size(), 2u);
}

TEST(BatchAutofix, NothingToDoAndAnOutputFolderThatCannotBeMade) {
    // The empty script means any autofix request would find no answer, so this test also proves
    // that none is sent.
    Workspace ws(json::object(), pdfium_dir());
    const fs::path in = ws.dir() / "in";
    BatchFileSummary ok = failing(in, "ok.pdf");
    ok.compliant = true;
    BatchFileSummary bad = failing(in, "bad.pdf");
    bad.error = "x";
    EventLog log;
    const fs::path out = ws.dir() / "made" / "on" / "demand";
    // Neither row is eligible, yet the output folder is still created, all three levels of it, and
    // no event is sent.
    auto r = fix(ws, report_of({ok, bad}), out, log);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(fs::is_directory(out));
    EXPECT_TRUE(log.events().empty());
    EXPECT_FALSE(read_report(r).cancelled);
    EXPECT_EQ(read_report(r).compliantFiles, 1u);
    auto empty = fix(ws, report_of({}), out, log);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(read_report(empty).errorFiles, 0u);

    place_pdf(ws.dir() / "file.pdf");
    // A folder below a regular file cannot be made, so the whole call fails with ENOTDIR (20),
    // before any event or request.
    const fs::path blocked = ws.dir() / "file.pdf" / "out";
    auto failed = fix(ws, report_of({failing(in, "f.pdf")}), blocked, log);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Failed creating output directory " + blocked.string() + ": Not a directory (os error 20)");
    EXPECT_TRUE(log.events().empty());
    EXPECT_TRUE(autofix_requests(ws).empty());
}

TEST(BatchAutofix, RowsNameWhatTheOutputHoldsAndOutputsStayInTheirFolder) {
    // The engine's remaining problems for the fixed output. The "id" is not shown in the row; the
    // Matterhorn code and check count are.
    const json remaining = json::array({{{"id", "7.4-t1"}, {"matterhornCode", "14-003"}, {"title", "Heading skipped"},
                                         {"failedChecks", 2}},
                                        {{"title", "No code"}, {"failedChecks", 1}}});
    const std::string encrypted =
        "The PDF is encrypted: the automatic fix cannot change it without removing its security, so the output is an "
        "unchanged copy.";
    Workspace ws(json{{"autofix", json::array({copy_and({{"afterFailedRules", 2},
                                                         {"afterFailedChecks", 3},
                                                         {"afterIssues", remaining},
                                                         {"actionsApplied", json::array({{{"code", "META"},
                                                                                          {"title", "Title set"}}})}}),
                                               copy_and({{"afterFailedRules", 2},
                                                         {"afterFailedChecks", 6},
                                                         {"actionsApplied", json::array()},
                                                         {"warnings", json::array({encrypted})}}),
                                               copy_and(fixed_result())})}},
                 pdfium_dir());
    const fs::path in = ws.dir() / "in";
    BatchFileSummary tagged = failing(in, "a.pdf");
    tagged.topIssues = {"[01-005] Untagged content (17564x)"};
    BatchFileSummary locked = failing(in, "locked.pdf");
    locked.topIssues = {"[07-001] Encrypted (1x)"};
    const BatchScanReport report =
        report_of({tagged, locked, failing(in, "away/c.pdf"), failing(in, "alias/d.pdf")});

    // Inside the output folder: a link to another tree, a link to a folder of its own.
    const fs::path out = ws.dir() / "out";
    const fs::path elsewhere = ws.dir() / "elsewhere";
    // "away" points outside the output folder; "alias" is a relative link to "real", which lies
    // inside it.
    fs::create_directories(out / "real");
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, out / "away");
    fs::create_directory_symlink("real", out / "alias");
    // What an engine killed while writing left behind.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const fs::path leftover = out / (".tarvik-" + std::to_string(gone) + "-0123456789ab.tmp");
    std::ofstream(leftover) << "partial";
    // Backdated by an hour, so the leftover is both old and owned by a dead process. The run
    // deletes it.
    fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(1));

    EventLog log;
    const BatchScanReport after = fix_keeping_inputs(ws, report, out, log);

    // The remaining problems are the output's, not the scan's.
    const auto& a = after.files[0];
    // Issues come from the engine's afterIssues as "[code] title (Nx)", or "title (Nx)" when there
    // is no code. They replace the scan's, so "17564x" is gone.
    EXPECT_EQ(a.topIssues, (std::vector<std::string>{"[14-003] Heading skipped (2x)", "No code (1x)"}));
    EXPECT_EQ(a.afterFailedChecks, 3u);
    // An unchanged copy says so, in the engine's words.
    const auto& b = after.files[1];
    // With no actions and a warning, the row shows the warning behind "[NO_CHANGE] ".
    EXPECT_EQ(b.actionsApplied, std::vector<std::string>{"[NO_CHANGE] " + encrypted});
    EXPECT_EQ(b.topIssues, locked.topIssues);  // the engine named none: the copy is the input
    // A target folder that leads out of the output folder is refused.
    const auto& c = after.files[2];
    // The link is resolved before writing. Because it lands outside, the row is refused with the
    // canonical target in its message, and no request is sent for it.
    EXPECT_EQ(c.error, "Not written: the output folder " + (out / "away").string() +
                           " leads outside the chosen output folder, to " + fs::canonical(elsewhere).string());
    EXPECT_EQ(c.triageTier, "error");
    EXPECT_FALSE(c.fixedOutputPath);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // A link that stays inside is followed.
    EXPECT_EQ(after.files[3].fixedOutputPath, (out / "alias" / "d_PDFUA_Fixed.pdf").string());
    EXPECT_TRUE(fs::is_regular_file(out / "real" / "d_PDFUA_Fixed.pdf"));
    // Three requests for four rows: the refused "away" row never reached the engine.
    EXPECT_EQ(autofix_requests(ws).size(), 3u);
    EXPECT_FALSE(fs::exists(leftover));

    // Both report files carry it.
    TempDir reports;
    // The reports are built from the rows alone, so they show the output's issues and actions, not
    // the scan's.
    ASSERT_TRUE(write_compliance_report((reports / "r.csv").string(), "csv", "T", "ua1", after.files).ok());
    ASSERT_TRUE(write_compliance_report((reports / "r.html").string(), "html", "T", "ua1", after.files).ok());
    const std::string csv = read_file(reports / "r.csv");
    EXPECT_NE(csv.find(",[META] Title set,[14-003] Heading skipped (2x); No code (1x)\n"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("17564x"), std::string::npos);
    EXPECT_NE(read_file(reports / "r.html").find("Applied: [NO_CHANGE] " + encrypted), std::string::npos);
}
