// The qa_oracle program itself, run as a child process: its exit statuses
// and streams for runs that need no engine.
#include <array>
#include <cstdio>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_paths.h"

namespace fs = std::filesystem;
using tarvik::test::TempDir;

namespace {

// The program sits in the folder above this test program's folder.
fs::path oracle_program() {
    // Reads the running test binary's path through /proc/self/exe, which exists only on Linux; the
    // first parent_path gives the binary's folder and the second gives the folder above it.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "qa_oracle";
}

// Wraps s in single quotes for the shell, and each quote inside becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Ran {
    int status = -1;
    std::string out, err;
};

// Builds one shell line under timeout 60 and sends both streams into files in tmp, then reads them
// back; each call overwrites the files from the call before.
Ran run_program(const std::vector<std::string>& args, const TempDir& tmp) {
    std::string cmd = "timeout 60 " + quote(oracle_program().string());
    for (const auto& a : args) cmd += " " + quote(a);
    cmd += " >" + quote((tmp / "stdout").string()) + " 2>" + quote((tmp / "stderr").string());
    const int raw = std::system(cmd.c_str());
    Ran r;
    // The status stays -1 when the shell did not exit normally, for example when it was killed by
    // a signal.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    auto slurp = [](const fs::path& p) {
        std::ifstream f(p);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    r.out = slurp(tmp / "stdout");
    r.err = slurp(tmp / "stderr");
    return r;
}

TEST(OracleProgram, ExitStatusesWithoutEngine) {
    ASSERT_TRUE(fs::exists(oracle_program())) << oracle_program();
    TempDir tmp;
    fs::create_directories(tmp / "empty");
    const std::string report = (tmp / "r/report.json").string();

    // A fractional count is rejected as a usage error: status 2, the message on stderr and nothing
    // on stdout.
    Ran r = run_program({"--max-skipped-diffs", "1.5"}, tmp);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Invalid or missing value for --max-skipped-diffs\n");
    EXPECT_EQ(r.out, "");

    r = run_program({(tmp / "missing").string()}, tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Corpus dir does not exist: " + (tmp / "missing").string() + "\n");

    // The empty folder fails the default --min-files 1 size gate, yet the discovery line and the
    // report path are still printed.
    r = run_program({(tmp / "empty").string(), "ua1", report}, tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("QA_ORACLE_FAILED: 1 failure(s) detected (discovered 0 PDF(s), below "
                         "required --min-files 1)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Discovered 0 PDF test files.\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nDetailed JSON report written to: " + report + "\n"), std::string::npos);

    // The same run with --allow-failures exits 0 with stderr empty, while the report it writes
    // still counts the hard failure.
    r = run_program({(tmp / "empty").string(), "ua1", report, "--allow-failures"}, tmp);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::ifstream f(report);
    EXPECT_EQ(nlohmann::json::parse(f)["summary"]["hardFailures"], 1);
}

}  // namespace
