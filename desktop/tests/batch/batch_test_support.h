// Helpers of the batch job tests: commands called with their events kept,
// small PDFs put in place, reports built by hand.
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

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
    return run_command(*find_command(name), payload, ws.state(), log.emitter());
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

// The names in a folder tree, relative, sorted.
inline std::vector<std::string> tree(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        names.push_back(e.path().lexically_relative(dir).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tarvik::test
