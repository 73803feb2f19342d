// Helpers of the batch job tests: commands called with their events kept,
// small PDFs put in place, reports built by hand.
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "batch/batch_records.h"
#include "shell/command_dispatch.h"
#include "support/test_paths.h"
#include "support/workspace_harness.h"

namespace tarvik::test {

// Every "batch-progress" payload sent, in order.
class EventLog {
public:
    EventEmitter emitter() {
        return [this](const std::string& name, const nlohmann::ordered_json& payload) {
            std::lock_guard<std::mutex> lock(mu_);
            if (name == "batch-progress") events_.push_back(payload.dump());
        };
    }
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(mu_);
        return events_;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> events_;
};

inline std::string progress(const char* job, int current, int total, const std::string& fileName, bool cancelled) {
    return serialize_batch_progress(BatchProgress{job, static_cast<std::uint64_t>(current),
                                                  static_cast<std::uint64_t>(total), fileName, cancelled})
        .dump();
}

// Calls a command through the table with an emitter.
inline Result<nlohmann::ordered_json> call_with_events(Workspace& ws, const std::string& name,
                                                       const nlohmann::json& args, EventLog& log) {
    CommandPayload payload;
    payload.args = args;
    return tarvik::test::parsed_reply(run_command(*find_command(name), payload, ws.state(), log.emitter()));
}

// Whether a row's error is the failed save of `dest` with `reason`, the path
// shown as errors show long paths: cut to its beginning and end around "…".
inline ::testing::AssertionResult failed_save_of_long_path(const std::optional<std::string>& error,
                                                          const std::filesystem::path& dest,
                                                          const std::string& reason) {
    if (!error) return ::testing::AssertionFailure() << "no error";
    const std::string prefix = "Failed saving fixed copy to ";
    const std::string suffix = ": " + reason;
    const std::string& e = *error;
    const std::string path = dest.string();
    if (e.rfind(prefix, 0) != 0 || e.size() < prefix.size() + suffix.size() ||
        e.compare(e.size() - suffix.size(), suffix.size(), suffix) != 0)
        return ::testing::AssertionFailure() << "not a failed save with that reason: " << e;
    const std::string shown = e.substr(prefix.size(), e.size() - prefix.size() - suffix.size());
    const auto cut = shown.find("\u2026");
    if (cut == std::string::npos) return ::testing::AssertionFailure() << "path not cut: " << shown;
    const std::string head = shown.substr(0, cut), tail = shown.substr(cut + 3);
    if (head.size() < 40 || tail.size() < 40 || path.rfind(head, 0) != 0 ||
        path.compare(path.size() - tail.size(), tail.size(), tail) != 0 || shown.size() >= path.size())
        return ::testing::AssertionFailure() << "not the beginning and end of " << path << ": " << shown;
    return ::testing::AssertionSuccess();
}

// One of the small ASCII test PDFs of desktop/tests/fixtures/oracle
// ("blank.pdf", "mark.pdf", "two-pages.pdf").
inline std::filesystem::path small_pdf(const std::string& name) {
    return tests_dir() / "fixtures" / "oracle" / name;
}

inline std::filesystem::path place_pdf(const std::filesystem::path& dest, const std::string& fixture = "blank.pdf") {
    std::filesystem::create_directories(dest.parent_path());
    std::filesystem::copy_file(small_pdf(fixture), dest, std::filesystem::copy_options::overwrite_existing);
    return dest;
}

// A failing, tagged row for a copy of `fixture` (a path) placed at
// folder/relPath: 2 failed rules, 6 failed checks, 4 of them auto-fixable.
inline BatchFileSummary failing_row(const std::filesystem::path& folder, const std::string& relPath,
                                    const std::filesystem::path& fixture) {
    const std::filesystem::path file = folder / relPath;
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(fixture, file, std::filesystem::copy_options::overwrite_existing);
    BatchFileSummary r;
    r.filePath = file.string();
    r.relPath = relPath;
    r.fileName = file.filename().string();
    r.profileName = "PDF/UA-1";
    r.pageCount = 1;
    r.failedRules = 2;
    r.failedChecks = 6;
    r.autoFixableChecks = 4;
    r.manualChecks = 2;
    r.triageTier = "quick_win";
    r.effortScore = 36;
    return r;
}

// A report holding the rows, its totals as the caller gives them.
inline BatchScanReport report_of(std::vector<BatchFileSummary> rows, const std::string& flavour = "ua1",
                                 std::uint64_t totalAutoFixableChecks = 0) {
    BatchScanReport report;
    report.folderPath = "/audited";
    report.flavour = flavour;
    report.totalFiles = rows.size();
    report.totalAutoFixableChecks = totalAutoFixableChecks;
    report.files = std::move(rows);
    return report;
}

inline nlohmann::json report_json(const BatchScanReport& report) {
    return nlohmann::json::parse(serialize_batch_scan_report(report).dump());
}

inline BatchScanReport read_report(const Result<nlohmann::ordered_json>& r) {
    auto report = deserialize_batch_scan_report(nlohmann::json::parse(r.value().dump()));
    return report.value();
}

// The bytes of every input of a report.
inline std::vector<std::string> input_contents(const BatchScanReport& report) {
    std::vector<std::string> out;
    for (const auto& r : report.files) out.push_back(read_file(r.filePath));
    return out;
}

// Runs a batch job's command with the report as "report" and the other
// arguments, checks that no input changed and answers the updated report
// (the given one when the command failed, which the test is told).
inline BatchScanReport run_keeping_inputs(Workspace& ws, const std::string& command, const BatchScanReport& report,
                                          nlohmann::json args, EventLog& log) {
    args["report"] = report_json(report);
    const auto before = input_contents(report);
    auto r = call_with_events(ws, command, args, log);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    if (!r.ok()) return report;
    BatchScanReport after = read_report(r);
    EXPECT_EQ(input_contents(after), before);
    return after;
}

// The names in a folder tree, relative, sorted.
inline std::vector<std::string> tree(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        names.push_back(e.path().lexically_relative(dir).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The environment of a tarvik-cmd run with the real engine jar, the real
// PDFium and Tesseract: a private home and temporary folder, and a folder
// for the test's own files (`work`). Set while the object lives.
struct RealToolsEnv {
    TempDir home, tmp, work;
    ScopedEnv homeEnv{"HOME", home.path().string()};
    ScopedEnv tmpEnv{"TMPDIR", tmp.path().string()};
    ScopedEnv jarEnv{"TARVIK_ENGINE_JAR", built_jar().string()};
    ScopedEnv javaEnv{"TARVIK_JAVA_BIN", nullptr};
    ScopedEnv pdfiumEnv{"TARVIK_PDFIUM_DIR", pdfium_dir().string()};
};

}  // namespace tarvik::test
