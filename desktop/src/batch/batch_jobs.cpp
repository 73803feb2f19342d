#include "batch/batch_jobs.h"

#include <algorithm>
#include <cctype>

#include "common/paths.h"
#include "common/uuid.h"

namespace fs = std::filesystem;

namespace tarvik {

void cancel_batch_job(BatchCancelFlag& flag) { flag.store(true, std::memory_order_relaxed); }

BatchJobLoop::BatchJobLoop(const char* job, std::uint64_t total, const BatchCancelFlag& cancel,
                           const EventEmitter& emit)
    : job_(job), total_(total), cancel_(cancel), emit_(emit) {}

bool BatchJobLoop::start_file(const std::string& fileName) {
    if (cancelled_) return false;
    if (cancel_.load(std::memory_order_relaxed)) {
        cancelled_ = true;
        emit_batch_progress(emit_, BatchProgress{job_, done_, total_, "", true});
        return false;
    }
    ++done_;
    emit_batch_progress(emit_, BatchProgress{job_, done_, total_, fileName, false});
    return true;
}

std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point start) {
    const auto d = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::string target_part_for_flavour(const std::string& flavour) {
    // No character outside ASCII lower-cases to 'u', 'a' or '2', so ASCII
    // folding finds "ua2" exactly where full lower-casing would.
    std::string lower = flavour;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("ua2") != std::string::npos ? "2" : "1";
}

fs::path batch_target_folder(const fs::path& outputDir, const std::string& relPath) {
    fs::path target = outputDir;
    for (const auto& part : fs::path(relPath).parent_path().relative_path()) {
        if (part.empty() || part == "." || part == "..") continue;
        target /= part;
    }
    return target;
}

std::string batch_output_stem(const std::string& filePath) {
    const fs::path name = fs::path(filePath).filename();
    if (name.empty() || name == "." || name == "..") return "document";
    const std::string text = path_to_string(name);
    const std::size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0) return text;
    return text.substr(0, dot);
}

fs::path batch_temp_output(const fs::path& folder, const char* kind) {
    return folder / (std::string(".tarvik-") + kind + "-" + random_hex32() + ".tmp.pdf");
}

}  // namespace tarvik
