// The desktop program's command line: switches, PDF arguments picked out of
// it, and the external open queue with its three commands.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/pending_open.h"
#include "shell/startup_flags.h"
#include "support/test_paths.h"
#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using namespace tarvik;
using nlohmann::json;

namespace {

struct FlagCase {
    std::vector<std::string> args;
    bool selfTest;
    std::optional<std::string> report;
    bool strict;
};

TEST(StartupFlags, SwitchTable) {
    const FlagCase cases[] = {
        {{"tarvik"}, false, std::nullopt, false},
        {{"tarvik", "--self-test"}, true, std::nullopt, false},
        {{"tarvik", "--self-test", "--self-test"}, true, std::nullopt, false},
        {{"tarvik", "--self-test", "--self-test-report"}, true, std::nullopt, false},
        {{"tarvik", "--self-test-report", "--self-test"}, false, "--self-test", false},
        {{"tarvik", "--self-test-report", "a.json", "--self-test", "--self-test-report", "b.json"},
         true, "b.json", false},
        {{"tarvik", "--self-test-report", "a.json", "--self-test", "--self-test-report"}, true, "a.json", false},
        {{"tarvik", "--SELF-TEST", "--self-test=1", "--strict-packaged=yes"}, false, std::nullopt, false},
        {{"tarvik", "x.pdf", "--strict-packaged", "--self-test"}, true, std::nullopt, true},
        // The program's own path is never a switch.
        {{"--self-test"}, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        StartupFlags f = parse_startup_flags(c.args);
        std::string shown = json(c.args).dump();
        EXPECT_EQ(f.selfTest, c.selfTest) << shown;
        EXPECT_EQ(f.strictPackaged, c.strict) << shown;
        ASSERT_EQ(f.selfTestReport.has_value(), c.report.has_value()) << shown;
        if (c.report) EXPECT_EQ(f.selfTestReport->string(), *c.report) << shown;
    }
}

TEST(StartupFlags, BuildFailureReportIsWrittenAndAnnounced) {
    test::TempDir dir;
    StartupFlags flags;
    flags.selfTest = true;
    flags.strictPackaged = true;
    flags.selfTestReport = dir / "report.json";
    testing::internal::CaptureStderr();
    int code = report_self_test_build_failure(flags, "the shell failed: no display");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, "TARVIK_SELF_TEST_FAIL: the shell failed: no display\n");
    std::string text = test::read_file(dir / "report.json");
    json report = json::parse(text);
    EXPECT_EQ(report, json::parse(R"({"arch":")" + report["arch"].get<std::string>() +
                                  R"(","error":"the shell failed: no display","ok":false,"os":"linux",)"
                                  R"("strictPackaged":true,"version":"1.4.0"})"));
    // Pretty form, keys in sorted order.
    EXPECT_EQ(text.rfind("{\n  \"arch\": ", 0), 0u) << text;
    EXPECT_LT(text.find("\"error\""), text.find("\"ok\""));
}

class PdfArguments : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.PDF", "b.pdf", "c.tar.Pdf", ".pdf", "d.pdf.bak", "-x.pdf", "e.pdf"}) {
            std::ofstream(dir / name) << "%PDF-1.7\n";
        }
        fs::create_directory(dir / "folder.pdf");
        fs::create_symlink(dir / "e.pdf", dir / "link.pdf");
        fs::create_symlink(dir / "gone.pdf", dir / "dangling.pdf");
    }
    test::TempDir dir;
};

TEST_F(PdfArguments, PicksExistingPdfFilesInArgumentOrder) {
    const std::string d = dir.path().string();
    struct Case {
        std::vector<std::string> args;
        std::optional<fs::path> cwd;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Relative name joined onto the working folder; the report path, a
        // switch, a missing PDF and a folder named .pdf are passed over.
        {{"tarvik", "a.PDF", "--self-test-report", "b.pdf", "-x", "missing.pdf", "folder.pdf"},
         dir.path(), {d + "/a.PDF"}},
        {{"tarvik", "c.tar.Pdf", ".pdf", "d.pdf.bak", ""}, dir.path(), {d + "/c.tar.Pdf"}},
        // An argument that begins with "-" is never a path, even when it names a file.
        {{"tarvik", "-x.pdf", "./-x.pdf"}, dir.path(), {d + "/./-x.pdf"}},
        // Absolute paths ignore the working folder; links are followed.
        {{"tarvik", d + "/e.pdf", d + "/link.pdf", d + "/dangling.pdf"}, fs::path("/nonexistent"),
         {d + "/e.pdf", d + "/link.pdf"}},
        // Without a working folder a relative name is taken as it stands.
        {{"tarvik", "b.pdf"}, std::nullopt, {}},
        // The program's own path is skipped.
        {{d + "/b.pdf"}, dir.path(), {}},
        {{"tarvik", "b.pdf", "b.pdf"}, dir.path(), {d + "/b.pdf", d + "/b.pdf"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collect_pdf_arguments(c.args, c.cwd), c.expected) << json(c.args).dump();
    }
}

TEST(PendingOpenQueue, CommandsAndSecondLaunches) {
    test::Workspace ws;
    auto queue = new_pending_open_queue({"/a.pdf", "/b.pdf", "/c.pdf"});
    ws.state().pendingOpen = queue;
    EXPECT_EQ(queue->nextId, 3u);
    EXPECT_FALSE(queue->ready);

    // A launch before the user interface looked: queued, nothing to announce.
    auto announced = enqueue_pending_open(*queue, {"/d.pdf", "/e.pdf"});
    EXPECT_TRUE(announced.empty());
    auto peek = ws.call("peek_pending_open_files");
    ASSERT_TRUE(peek.ok()) << peek.error();
    EXPECT_EQ(peek->dump(), R"([{"id":1,"path":"/a.pdf"},{"id":2,"path":"/b.pdf"},{"id":3,"path":"/c.pdf"},)"
                            R"({"id":4,"path":"/d.pdf"},{"id":5,"path":"/e.pdf"}])");
    EXPECT_TRUE(queue->ready);

    // Once it looked, every new entry is announced.
    announced = enqueue_pending_open(*queue, {"/f.pdf"});
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(serialize_pending_open_entry(announced[0]).dump(), R"({"id":6,"path":"/f.pdf"})");

    EXPECT_EQ(ws.call("ack_pending_open_files", {{"upToId", 0}})->dump(), "null");
    EXPECT_EQ(queue->entries.size(), 6u);
    EXPECT_EQ(ws.call("ack_pending_open_files", {{"upToId", "2"}}).error(),
              "invalid args `upToId` for command `ack_pending_open_files`: invalid type: string \"2\", expected u64");
    EXPECT_EQ(ws.call("ack_pending_open_files", {{"upToId", 2}})->dump(), "null");
    EXPECT_EQ(queue->entries.front().id, 3u);

    clear_pending_open_ready(*queue);
    EXPECT_EQ(ws.call("take_pending_open_files")->dump(),
              R"(["/c.pdf","/d.pdf","/e.pdf","/f.pdf"])");
    EXPECT_TRUE(queue->entries.empty());
    EXPECT_TRUE(queue->ready);
    EXPECT_EQ(ws.call("ack_pending_open_files", {{"upToId", 99}})->dump(), "null");
    EXPECT_EQ(ws.call("take_pending_open_files")->dump(), "[]");

    // Ids are never reused.
    enqueue_pending_open(*queue, {"/g.pdf"});
    EXPECT_EQ(queue->entries.back().id, 7u);
}

// The shell watches what is queued (to tell the user when no page is there
// to take it): told of every entry, announced or not, after the lock is
// released, so that the watcher may look at the queue itself.
TEST(PendingOpenQueue, TheWatcherIsToldOfEveryEntryQueued) {
    auto queue = new_pending_open_queue({"/a.pdf"});
    std::vector<std::vector<std::string>> told;
    watch_pending_open(*queue, [&](const std::vector<PendingOpenEntry>& entries) {
        std::vector<std::string> seen;
        for (const auto& e : entries) seen.push_back(std::to_string(e.id) + " " + e.path);
        auto peek = peek_pending_open_files(*queue);  // the lock is free again
        ASSERT_TRUE(peek.ok()) << peek.error();
        seen.push_back(std::to_string(peek->size()) + " queued");
        told.push_back(std::move(seen));
    });
    EXPECT_TRUE(enqueue_pending_open(*queue, {"/b.pdf", "/c.pdf"}).empty());  // not ready: nothing to announce
    // (the watcher's peek made it ready)
    EXPECT_EQ(enqueue_pending_open(*queue, {"/d.pdf"}).size(), 1u);
    enqueue_pending_open(*queue, {});
    const std::vector<std::vector<std::string>> expected = {
        {"2 /b.pdf", "3 /c.pdf", "3 queued"},
        {"4 /d.pdf", "4 queued"},
    };
    EXPECT_EQ(told, expected);

    // Another watcher replaces it; none, and nobody is told.
    watch_pending_open(*queue, nullptr);
    enqueue_pending_open(*queue, {"/e.pdf"});
    EXPECT_EQ(told.size(), 2u);
}

TEST(PendingOpenQueue, BrokenLockRefusesEveryCommand) {
    auto queue = new_pending_open_queue({"/a.pdf"});
    try {
        PoisonableMutex::Guard guard(queue->lock);
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    for (auto r : {peek_pending_open_files(*queue), ack_pending_open_files(*queue, 9),
                   take_pending_open_files(*queue)}) {
        EXPECT_EQ(r.error(), "External open queue mutex poisoned");
    }
    bool told = false;
    queue->watcher = [&](const std::vector<PendingOpenEntry>&) { told = true; };
    EXPECT_TRUE(enqueue_pending_open(*queue, {"/b.pdf"}).empty());
    EXPECT_EQ(queue->entries.size(), 1u);
    EXPECT_FALSE(told);
}

}  // namespace
