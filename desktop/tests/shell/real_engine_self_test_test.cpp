// The packaged self-test end to end on the development tree: the real engine
// jar on the system's Java, the real libpdfium.so and Tesseract. The process
// entry runs in a child process, as it ends the process itself.
#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/self_test.h"
#include "support/render_test_support.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarvik;
using namespace tarvik::test;

namespace {

// Processes whose parent is this process.
std::vector<pid_t> children() {
    std::vector<pid_t> out;
    for (auto& e : fs::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        // Only entries of /proc whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name in stat is in parentheses and may itself contain spaces or ')', so
        // parsing starts after the last ')'; the +2 skips the bracket and the space.
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        // The two fields after the name are the state letter and the parent pid.
        rest >> state >> ppid;
        // Zombies are left out because they have exited and only wait to be reaped.
        if (ppid == ::getpid() && state != 'Z') out.push_back(std::stoi(name));
    }
    return out;
}

// Names of everything directly in tmp, used to show that a run left no files behind.
std::vector<std::string> leftovers(const fs::path& tmp) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(tmp)) out.push_back(e.path().filename().string());
    return out;
}

// Each test points TMPDIR at its own temporary folder, so files left behind can be seen, and it
// sets the engine jar and the pdfium folder from the development tree.
struct RealSelfTest : ::testing::Test {
    TempDir tmp;
    ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
    ScopedEnv jar{"TARVIK_ENGINE_JAR", built_jar().string()};
    ScopedEnv pdfium{"TARVIK_PDFIUM_DIR", pdfium_dir().string()};
    ScopedEnv java{"TARVIK_JAVA_BIN", nullptr};
};

TEST_F(RealSelfTest, TheSampleIsAnalysedRenderedAndReadAndNothingIsLeft) {
    SelfTestInputs inputs;
    SelfTestOutcome o = run_self_test_checks(inputs, ocr_first_page);
    ASSERT_TRUE(o.ok) << o.error;
    const json& r = o.report;
    EXPECT_EQ(r["ping"]["engine"], "tarvik-engine");
    EXPECT_EQ(r["ping"]["locale"], "en-US");
    EXPECT_GE(r["analyze"]["pageCount"].get<int>(), 1);
    // The sample document is expected to fail at least one check.
    EXPECT_GE(r["analyze"]["failedChecks"].get<int>(), 1);
    EXPECT_GE(r["render"]["height"].get<int>(), 500);
    EXPECT_GE(r["ocr"]["totalLines"].get<int>(), 5);
    EXPECT_NE(r["ocr"]["engine"].get<std::string>().find("Tesseract"), std::string::npos) << r["ocr"];
    EXPECT_EQ(r["ocr"]["detectedLanguage"], "en-US");
    EXPECT_EQ(leftovers(tmp.path()), std::vector<std::string>{});
    EXPECT_EQ(children(), std::vector<pid_t>{}) << "the engine process was not stopped";
}

TEST_F(RealSelfTest, TheProcessEntryWritesTheReportAndEndsWithItsCode) {
    SelfTestInputs inputs;
    inputs.selfTestReport = tmp / "report.json";
    // The report path is set, so the run must write report.json into tmp and exit with code 0.
    EXPECT_EXIT(run_self_test(inputs), ::testing::ExitedWithCode(0), "");
    json report = json::parse(read_file(tmp / "report.json"));
    EXPECT_EQ(report["ok"], true);
    EXPECT_EQ(report["os"], "linux");
    // Only the report remains in the temporary folder.
    EXPECT_EQ(leftovers(tmp.path()), std::vector<std::string>{"report.json"});

    // The second run points at a missing jar and an installation folder that does not exist, with
    // strict packaging on; EXPECT_EXIT matches the message against the child's stderr.
    ScopedEnv noJar("TARVIK_ENGINE_JAR", (tmp / "missing.jar").string());
    inputs.selfTestReport.reset();
    inputs.resourceDir = tmp / "no-such-installation";
    inputs.rawResourceDir = inputs.resourceDir;
    inputs.strictPackaged = true;
    EXPECT_EXIT(run_self_test(inputs), ::testing::ExitedWithCode(1),
                "TARVIK_SELF_TEST_FAIL: Packaged self-test resolved JAR outside resource_dir");
}

}  // namespace
