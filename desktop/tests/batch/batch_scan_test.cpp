// The folder scan against the scriptable fake engine: the walk (order,
// regular files only, links and their cycles, the cap), the rows and totals
// made from analyses, every failure row (engine error, engine death) and the
// progress and cancel protocol.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "batch/folder_scan.h"
#include "batch_test_support.h"
#include "common/paths.h"

namespace fs = std::filesystem;
using namespace tarvik;
using namespace tarvik::test;
using nlohmann::json;

namespace {

// Builds one scripted "analyze" answer. failedRules is 1 whenever there is any failed check.
// pageCount is set to 1 unless the inspection gives its own value.
json analysis(bool compliant, int failedChecks, int autoFixable, json inspection = json::object(),
              json issues = json::array()) {
    json validation = {{"compliant", compliant},
                       {"profileName", "PDF/UA-1"},
                       {"failedRules", failedChecks ? 1 : 0},
                       {"failedChecks", failedChecks},
                       {"autoFixableCheckCount", autoFixable},
                       {"issues", std::move(issues)}};
    if (!inspection.contains("pageCount")) inspection["pageCount"] = 1;
    return json{{"inspection", std::move(inspection)}, {"validation", std::move(validation)}};
}

// The entries relative to the root; a problem entry as "{path}: {problem}".
std::vector<std::string> rel(const std::vector<ScanEntry>& files, const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& f : files) {
        out.push_back(f.path.lexically_relative(root).string() + (f.problem ? ": " + *f.problem : ""));
    }
    return out;
}

void touch_file(const fs::path& p) { std::ofstream(p) << ""; }

}  // namespace

// Names sort by bytes, so "B.pdf" precedes "a.pdf". The extension test ignores case, so "c.PDF"
// and "e.Pdf" are kept, along with "f..pdf". ".pdf", "d.pdff", "noext", the FIFO and the folder
// "y.pdf" itself are not listed, though y.pdf's contents are. Broken or looping PDF links become
// problem entries; a broken non-PDF link is passed over in silence.
TEST(FolderWalk, OrderFilesAndFolders) {
    TempDir dir;
    for (const char* name : {"B.pdf", "a.pdf", "c.PDF", "notes.txt", ".pdf", "d.pdff", "e.Pdf", "f..pdf", "noext"}) {
        touch_file(dir / name);
    }
    fs::create_directories(dir / "sub");
    touch_file(dir / "sub" / "x.pdf");
    fs::create_directories(dir / "y.pdf");
    touch_file(dir / "y.pdf" / "inner.pdf");
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
    fs::create_symlink(dir / "gone.pdf", dir / "broken.pdf");  // leads nowhere: a row that says so
    fs::create_symlink(dir / "loop.pdf", dir / "loop.pdf");    // a loop: the same
    fs::create_symlink(dir / "gone.txt", dir / "broken.txt");  // not a PDF: nothing to say
    fs::create_symlink(dir / "a.pdf", dir / "linked.pdf");
    // The problem text ends with the OS error text for the link's failure, here ENOENT for the
    // missing target and ELOOP for the self-link.
    const std::string nowhere = ": Not scanned: the link leads to nothing that can be read (";
    const std::string broken = "broken.pdf" + nowhere + os_error_text(ENOENT) + ")";
    const std::string loop = "loop.pdf" + nowhere + os_error_text(ELOOP) + ")";

    std::vector<ScanEntry> files;
    collect_pdf_files(dir.path(), true, files, 500);
    // The link linked.pdf is listed apart from a.pdf, its target.
    EXPECT_EQ(rel(files, dir.path()),
              (std::vector<std::string>{"B.pdf", "a.pdf", broken, "c.PDF", "e.Pdf", "f..pdf", "linked.pdf", loop,
                                        "sub/x.pdf", "y.pdf/inner.pdf"}));
    files.clear();
    // Without recursion, sub and y.pdf are not entered, but the top-level problem entries remain.
    collect_pdf_files(dir.path(), false, files, 500);
    EXPECT_EQ(rel(files, dir.path()),
              (std::vector<std::string>{"B.pdf", "a.pdf", broken, "c.PDF", "e.Pdf", "f..pdf", "linked.pdf", loop}));
    files.clear();
    // The cap stops the walk as soon as that many entries are collected.
    collect_pdf_files(dir.path(), true, files, 3);
    EXPECT_EQ(files.size(), 3u);
    files.clear();
    // A root that cannot be read gives a single problem entry for the root itself.
    collect_pdf_files(dir / "missing", true, files, 500);
    EXPECT_EQ(rel(files, dir.path()), std::vector<std::string>{
                                          "missing: Not scanned: the folder cannot be read (No such file or "
                                          "directory (os error 2))"});
}

TEST(FolderWalk, LinksAreFollowedButEachFolderIsEnteredOnce) {
    TempDir dir;
    fs::create_directories(dir / "a" / "deep");
    touch_file(dir / "a" / "deep" / "p.pdf");
    fs::create_directory_symlink(dir.path(), dir / "a" / "deep" / "back-to-top");  // a cycle
    fs::create_directory_symlink(dir / "a", dir / "b-link-to-a");                   // the same folder again
    fs::create_directories(dir / "c");
    touch_file(dir / "c" / "q.pdf");
    std::vector<ScanEntry> files;
    collect_pdf_files(dir.path(), true, files, 500);
    EXPECT_EQ(rel(files, dir.path()), (std::vector<std::string>{"a/deep/p.pdf", "c/q.pdf"}));
}

// A link whose resolved target lies outside the root is not followed. It becomes a problem entry
// naming the canonical target, which is why the expected text uses fs::canonical. Links resolving
// inside are followed. "sub" is entered once, through "alias", which sorts before it, so its files
// are listed under alias.
TEST(FolderWalk, StaysInsideTheChosenFolder) {
    TempDir dir;
    const fs::path in = dir / "in";
    fs::create_directories(in / "sub");
    fs::create_directories(dir / "elsewhere");
    touch_file(in / "a.pdf");
    touch_file(in / "sub" / "b.pdf");
    touch_file(dir / "elsewhere" / "x.pdf");
    touch_file(dir / "elsewhere" / "n.txt");
    fs::create_directory_symlink("..", in / "up");                         // the parent: outside
    fs::create_directory_symlink("../elsewhere", in / "away");            // another tree
    fs::create_symlink("../elsewhere/x.pdf", in / "outside.pdf");          // a PDF outside
    fs::create_symlink("../elsewhere/n.txt", in / "notes.txt");            // not a PDF: nothing to say
    fs::create_directory_symlink("sub", in / "alias");                     // inside: followed
    fs::create_symlink("sub/b.pdf", in / "same.pdf");                      // inside: followed
    fs::create_symlink("../../elsewhere/x.pdf", in / "sub" / "deep.pdf");  // outside, seen from sub

    std::vector<ScanEntry> files;
    collect_pdf_files(in, true, files, 500);
    const std::string out = "Not scanned: the link leads outside the chosen folder, to ";
    const fs::path real = fs::canonical(dir.path());
    // "deep.pdf" is refused even though it is reached through the followed "alias". Whether a
    // target is outside is judged from where it resolves, not from the path used to reach it.
    EXPECT_EQ(rel(files, in), (std::vector<std::string>{
                                  "a.pdf",
                                  "alias/b.pdf",
                                  "alias/deep.pdf: " + out + (real / "elsewhere/x.pdf").string(),
                                  "away: " + out + (real / "elsewhere").string(),
                                  "outside.pdf: " + out + (real / "elsewhere/x.pdf").string(),
                                  "same.pdf",
                                  "up: " + out + real.string(),
                              }));
    // Not entering folders, the walk has nothing to say about folder links.
    files.clear();
    // Without recursion, folder links are never resolved, so "up" and "away" give no entry. The
    // PDF link outside is still refused.
    collect_pdf_files(in, false, files, 500);
    EXPECT_EQ(rel(files, in), (std::vector<std::string>{"a.pdf", "outside.pdf: " + out + (real / "elsewhere/x.pdf").string(),
                                                        "same.pdf"}));
    // The folder's permissions are restored before the check, so a failed expectation does not
    // leave a folder the temporary directory cannot remove.
    if (::geteuid() != 0) {  // root reads every folder
        fs::create_directories(in / "sub" / "locked");
        ::chmod((in / "sub" / "locked").c_str(), 0);
        files.clear();
        collect_pdf_files(in / "sub", true, files, 500);
        ::chmod((in / "sub" / "locked").c_str(), 0700);
        EXPECT_EQ(rel(files, in / "sub"),
                  (std::vector<std::string>{"b.pdf", "deep.pdf: " + out + (real / "elsewhere/x.pdf").string(),
                                            "locked: Not scanned: the folder cannot be read (Permission denied (os "
                                            "error 13))"}));
    }
}

// Problem entries become error rows carrying the problem text and the triage tier "error". They
// count toward totalFiles and errorFiles. The engine is asked only about a.pdf.
TEST(FolderScan, WhatTheWalkCannotScanIsAnErrorRowWithoutARequest) {
    Workspace ws(json{{"analyze", {{"result", analysis(true, 0, 0)}}}});
    const fs::path folder = ws.dir() / "in";
    place_pdf(folder / "a.pdf");
    place_pdf(ws.dir() / "elsewhere" / "x.pdf");
    fs::create_directory_symlink("..", folder / "up");
    fs::create_symlink("../elsewhere/x.pdf", folder / "x.pdf");
    auto r = ws.call("batch_scan_folder", json{{"folderPath", folder.string()}});
    ASSERT_TRUE(r.ok()) << r.error();
    const BatchScanReport report = read_report(r);
    ASSERT_EQ(report.files.size(), 3u);
    EXPECT_EQ(report.totalFiles, 3u);
    EXPECT_EQ(report.compliantFiles, 1u);
    EXPECT_EQ(report.errorFiles, 2u);
    const auto& up = report.files[1];
    EXPECT_EQ(up.relPath, "up");
    EXPECT_EQ(up.error, "Not scanned: the link leads outside the chosen folder, to " + fs::canonical(ws.dir()).string());
    EXPECT_EQ(up.triageTier, "error");
    EXPECT_EQ(report.files[2].relPath, "x.pdf");
    EXPECT_TRUE(report.files[2].error);
    ASSERT_EQ(ws.requests().size(), 1u);  // only a.pdf reached the engine
    EXPECT_EQ(ws.requests()[0]["params"]["path"], (folder / "a.pdf").string());
}

// The engine script answers the four files in walk order: a.pdf, b.pdf, c.pdf, then sub/d.pdf.
TEST(FolderScan, RowsTotalsAndEvents) {
    const json issues = json::array({
        {{"matterhornCode", "06-001"}, {"title", "Missing language"}, {"failedChecks", 1}},
        {{"matterhornCode", ""}, {"title", "No code"}, {"failedChecks", 2}},
        {{"title", "No count"}},
        {{"title", "Fourth"}, {"failedChecks", 4}},
        {{"title", "Fifth"}, {"failedChecks", 5}},
        {{"title", "Sixth"}, {"failedChecks", 6}},
    });
    Workspace ws(json{{"analyze",
                       json::array({
                           {{"result", analysis(true, 0, 0, {{"title", "T"}, {"language", "en"}, {"pdfUaPart", "1"}})}},
                           {{"result", analysis(false, 8, 3, {{"isLikelyScanned", true}, {"pageCount", 3}}, issues)}},
                           {{"error", "not a PDF: broken.pdf"}},
                           {{"result", json{{"inspection", {{"hasStructTree", false}, {"pageCount", -2}}}}}},
                       })}});
    const fs::path folder = ws.dir() / "in";
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "sub/d.pdf"}) place_pdf(folder / name);
    EventLog log;
    auto r = call_with_events(ws, "batch_scan_folder", json{{"folderPath", folder.string()}}, log);
    ASSERT_TRUE(r.ok()) << r.error();
    const BatchScanReport report = read_report(r);
    EXPECT_EQ(report.folderPath, folder.string());
    EXPECT_EQ(report.flavour, "ua1");
    EXPECT_EQ(report.totalFiles, 4u);
    EXPECT_EQ(report.compliantFiles, 1u);
    EXPECT_EQ(report.failingFiles, 2u);
    EXPECT_EQ(report.errorFiles, 1u);
    EXPECT_EQ(report.scannedFiles, 2u);  // the scanned one and the untagged one
    EXPECT_EQ(report.totalFailedChecks, 8u);
    EXPECT_EQ(report.totalAutoFixableChecks, 3u);
    EXPECT_FALSE(report.cancelled);
    EXPECT_EQ(report.compliantFiles + report.failingFiles + report.errorFiles, report.totalFiles);
    ASSERT_EQ(report.files.size(), 4u);

    const auto& a = report.files[0];
    EXPECT_EQ(a.filePath, (folder / "a.pdf").string());
    EXPECT_EQ(a.relPath, "a.pdf");
    EXPECT_EQ(a.title, "T");
    EXPECT_EQ(a.language, "en");
    EXPECT_EQ(a.pdfUaPart, "1");
    EXPECT_EQ(a.triageTier, "pass");
    EXPECT_TRUE(a.hasStructTree);

    const auto& b = report.files[1];
    EXPECT_EQ(b.pageCount, 3u);
    // manualChecks is the failed checks less the auto-fixable ones: 8 − 3 = 5.
    EXPECT_EQ(b.manualChecks, 5u);
    EXPECT_EQ(b.triageTier, "needs_ocr");
    EXPECT_EQ(b.effortScore, 49);
    // Only the first four issues are kept. An issue is written as "[code] " plus its title, with
    // the bracket dropped when the code is empty or absent. A missing count is written as 0x.
    EXPECT_EQ(b.topIssues, (std::vector<std::string>{"[06-001] Missing language (1x)", "No code (2x)",
                                                     "No count (0x)", "Fourth (4x)"}));

    const auto& c = report.files[2];
    EXPECT_EQ(c.error, "not a PDF: broken.pdf");
    EXPECT_EQ(c.triageTier, "error");
    // An engine error gives a row with effortScore 100. profileName falls back to the requested
    // flavour.
    EXPECT_EQ(c.effortScore, 100);
    EXPECT_EQ(c.profileName, "ua1");
    EXPECT_FALSE(c.hasStructTree || c.isLikelyScanned || c.compliant);
    EXPECT_TRUE(c.topIssues.empty());

    // A result without "validation": not compliant, no failed check, "pass".
    const auto& d = report.files[3];
    EXPECT_EQ(d.relPath, "sub/d.pdf");
    EXPECT_EQ(d.fileName, "d.pdf");
    // The scripted pageCount of -2 reads as 0.
    EXPECT_EQ(d.pageCount, 0u);
    EXPECT_FALSE(d.compliant);
    EXPECT_FALSE(d.hasStructTree);
    EXPECT_EQ(d.profileName, "ua1");
    EXPECT_EQ(d.triageTier, "pass");

    // One event per file, counted from 1 against the total. Each event names the file name, not
    // its relative path, so "sub/d.pdf" shows as "d.pdf".
    EXPECT_EQ(log.events(), (std::vector<std::string>{progress("scan", 1, 4, "a.pdf", false),
                                                      progress("scan", 2, 4, "b.pdf", false),
                                                      progress("scan", 3, 4, "c.pdf", false),
                                                      progress("scan", 4, 4, "d.pdf", false)}));
    const auto requests = ws.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0]["method"], "analyze");
    // With no flavour given, the scan asks the engine with "ua1".
    EXPECT_EQ(requests[0]["params"], (json{{"flavour", "ua1"}, {"path", (folder / "a.pdf").string()}}));
}

// The second answer makes the engine exit with status 1. Its stderr text ends up in that file's
// error message, and the row keeps the requested flavour "ua2" as its profile.
TEST(FolderScan, EngineDeathMidScanIsOneErrorRow) {
    Workspace ws(json{{"analyze", json::array({{{"result", analysis(false, 2, 2)}},
                                               {{"stderr", "java.lang.OutOfMemoryError"}, {"exit", 1}},
                                               {{"result", analysis(false, 2, 2)}}})}});
    const fs::path folder = ws.dir() / "in";
    for (const char* name : {"1.pdf", "2.pdf", "3.pdf"}) place_pdf(folder / name);
    auto r = ws.call("batch_scan_folder", json{{"folderPath", folder.string()}, {"flavour", "ua2"}, {"recursive", false}});
    ASSERT_TRUE(r.ok()) << r.error();
    const BatchScanReport report = read_report(r);
    ASSERT_EQ(report.files.size(), 3u);
    EXPECT_FALSE(report.files[0].error);
    EXPECT_EQ(report.files[1].error, "tarvik-engine worker exited unexpectedly: java.lang.OutOfMemoryError");
    EXPECT_EQ(report.files[1].profileName, "ua2");
    // The third file is still analysed, and both healthy rows add 2 failed checks each, for a
    // total of 4.
    EXPECT_FALSE(report.files[2].error);  // a new engine took over
    EXPECT_EQ(report.failingFiles, 2u);
    EXPECT_EQ(report.errorFiles, 1u);
    EXPECT_EQ(report.totalFailedChecks, 4u);
}

// The third answer creates "started" and then waits for "go". The cancel therefore arrives while
// that file is in progress, and the scan is released only after it.
TEST(FolderScan, CancelBetweenFilesAnswersThePartialReport) {
    TempDir signals;
    Workspace ws(json{{"analyze",
                       json::array({{{"result", analysis(false, 1, 1)}},
                                    {{"result", analysis(false, 1, 1)}},
                                    {{"touch", (signals / "started").string()},
                                     {"waitFor", (signals / "go").string()},
                                     {"result", analysis(true, 0, 0)}},
                                    {{"result", analysis(false, 1, 1)}}})}});
    const fs::path folder = ws.dir() / "in";
    for (int i = 0; i < 10; ++i) place_pdf(folder / ("f" + std::to_string(i) + ".pdf"));
    EventLog log;
    auto job = std::async(std::launch::async, [&] {
        return call_with_events(ws, "batch_scan_folder", json{{"folderPath", folder.string()}}, log);
    });
    ASSERT_TRUE(wait_for_file(signals / "started"));
    auto cancelled = ws.call("cancel_batch_job");
    ASSERT_TRUE(cancelled.ok());
    EXPECT_TRUE(cancelled->is_null());
    touch(signals / "go");
    auto r = job.get();
    ASSERT_TRUE(r.ok()) << r.error();
    const BatchScanReport report = read_report(r);
    EXPECT_TRUE(report.cancelled);
    // totalFiles counts only the rows made, 3, while the events counted against the 10 files
    // found.
    EXPECT_EQ(report.totalFiles, 3u);
    ASSERT_EQ(report.files.size(), 3u);
    EXPECT_TRUE(report.files[2].compliant);  // the file in progress was finished
    EXPECT_EQ(report.compliantFiles + report.failingFiles, 3u);
    // After the cancel, one more event repeats the last count, with an empty file name and
    // cancelled true.
    EXPECT_EQ(log.events(), (std::vector<std::string>{progress("scan", 1, 10, "f0.pdf", false),
                                                      progress("scan", 2, 10, "f1.pdf", false),
                                                      progress("scan", 3, 10, "f2.pdf", false),
                                                      progress("scan", 3, 10, "", true)}));
    EXPECT_EQ(ws.requests().size(), 3u);
}

// The single scripted answer serves every request.
TEST(FolderScan, CancelFlagAtTheEdges) {
    Workspace ws(json{{"analyze", {{"result", analysis(false, 1, 1)}}}});
    const fs::path folder = ws.dir() / "in";
    for (const char* name : {"a.pdf", "b.pdf"}) place_pdf(folder / name);
    // A cancel with no job running is forgotten by the next job.
    ASSERT_TRUE(ws.call("cancel_batch_job").ok());
    ASSERT_TRUE(ws.call("cancel_batch_job").ok());
    EXPECT_TRUE(ws.state().batchCancel->load());
    auto full = ws.call("batch_scan_folder", json{{"folderPath", folder.string()}});
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_FALSE(read_report(full).cancelled);
    EXPECT_EQ(read_report(full).totalFiles, 2u);
    // A cancel before the first file: one event with 0, no analysis.
    BatchCancelFlag flag(true);
    EventLog log;
    auto early = run_batch_scan(*ws.state().engine, flag, log.emitter(), folder, "ua1", true);
    ASSERT_TRUE(early.ok());
    EXPECT_TRUE(early->cancelled);
    EXPECT_TRUE(early->files.empty());
    EXPECT_EQ(log.events(), std::vector<std::string>{progress("scan", 0, 2, "", true)});
    EXPECT_EQ(ws.requests().size(), 2u);
    // Nothing to work on: no event, not cancelled, whatever the flag says.
    fs::create_directory(ws.dir() / "empty");
    EventLog none;
    auto empty = run_batch_scan(*ws.state().engine, flag, none.emitter(), ws.dir() / "empty", "ua1", true);
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty->cancelled);
    EXPECT_EQ(empty->totalFiles, 0u);
    EXPECT_TRUE(none.events().empty());
}

// A missing path and a regular file get the same refusal, sent before any event.
TEST(FolderScan, NotAFolder) {
    Workspace ws;
    place_pdf(ws.dir() / "file.pdf");
    for (const fs::path& p : {ws.dir() / "missing", ws.dir() / "file.pdf"}) {
        EventLog log;
        auto r = call_with_events(ws, "batch_scan_folder", json{{"folderPath", p.string()}}, log);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Selected path is not a directory: " + p.string());
        EXPECT_TRUE(log.events().empty());
    }
    // A link to a folder is a folder.
    fs::create_directory(ws.dir() / "real");
    // A link to a folder is accepted. The folder is empty, so the engine is never asked.
    fs::create_directory_symlink(ws.dir() / "real", ws.dir() / "link");
    EXPECT_TRUE(ws.call("batch_scan_folder", json{{"folderPath", (ws.dir() / "link").string()}}).ok());
    EXPECT_TRUE(ws.requests().empty());
}

// Names are padded to three digits so byte order matches number order. The cap keeps f000 through
// f499, drops f500, and the events count against 500, not 501.
TEST(FolderScan, AtMostFiveHundredFiles) {
    Workspace ws(json{{"analyze", {{"result", analysis(true, 0, 0)}}}});
    const fs::path folder = ws.dir() / "many";
    fs::create_directory(folder);
    for (int i = 0; i < 501; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%03d.pdf", i);
        touch_file(folder / name);
    }
    EventLog log;
    auto r = call_with_events(ws, "batch_scan_folder", json{{"folderPath", folder.string()}}, log);
    ASSERT_TRUE(r.ok()) << r.error();
    const BatchScanReport report = read_report(r);
    EXPECT_EQ(report.totalFiles, 500u);
    EXPECT_EQ(report.files.back().fileName, "f499.pdf");
    EXPECT_EQ(log.events().size(), 500u);
    EXPECT_EQ(log.events().back(), progress("scan", 500, 500, "f499.pdf", false));
}
