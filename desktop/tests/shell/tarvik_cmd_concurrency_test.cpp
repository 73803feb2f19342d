// tarvik-cmd with many calls running together: every call is answered by
// exactly one whole line carrying its id. Also run under ThreadSanitizer
// (scripts/test-tsan.sh), where a data race ends the program with a report
// on standard error.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarvik::test;

namespace {

TEST(TarvikCmdConcurrency, EveryCallWithAnIdGetsExactlyOneWholeLine) {
    ProgramEnv env(json{{"methods", {{"analyze", {{"echo", true}}}, {"*", {{"error", "not in this scenario"}}}}}});

    TarvikCmd cmd;
    const std::string pdf = (tests_dir() / "fixtures/workspace/two_pages.pdf").string();
    ASSERT_EQ(cmd.call({{"cmd", "open_document"}, {"args", {{"path", pdf}}}}).value("ok", false), true)
        << cmd.stderr_text();

    // Undo with nothing to undo answers at once: thousands of answers are
    // written while the next calls are still being read.
    constexpr int kCalls = 2000;
    std::string lines;
    for (int i = 0; i < kCalls; ++i) {
        lines += json{{"cmd", i % 2 ? "undo_edit" : "redo_edit"}, {"id", i}}.dump() + "\n";
    }
    lines.pop_back();
    cmd.send(lines);

    std::map<int, int> answers;
    int bad = 0;
    for (int n = 0; n < kCalls; ++n) {
        const json r = cmd.read_reply(60000);
        if (r.is_null()) break;  // time-out or end: counted below as missing
        if (!r.is_object() || !r.contains("id") || !r["id"].is_number_integer()) {
            ++bad;
            continue;
        }
        const int id = r["id"];
        ++answers[id];
        EXPECT_EQ(r, (json{{"id", id}, {"ok", false}, {"error", id % 2 ? "Nothing to undo" : "Nothing to redo"}}));
    }
    EXPECT_EQ(bad, 0) << "lines that are not one whole answer";
    EXPECT_EQ(answers.size(), static_cast<std::size_t>(kCalls)) << "calls without an answer";
    for (const auto& [id, count] : answers) EXPECT_EQ(count, 1) << "id " << id;

    EXPECT_EQ(cmd.finish(), 0) << cmd.stderr_text();
    // Nothing more was written after the last answer.
    EXPECT_TRUE(cmd.read_reply(1000).is_null());
    EXPECT_EQ(cmd.stderr_text().find("ThreadSanitizer"), std::string::npos) << cmd.stderr_text();
}

}  // namespace
