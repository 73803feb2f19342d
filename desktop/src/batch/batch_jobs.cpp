/*
 * Holds the per-run plumbing of the batch jobs. A cancel flag raised from outside is polled by
 * BatchJobLoop before each file, and the loop also sends the progress events. The path helpers map
 * a row's relative path into the output folder, check after creation that links did not lead it
 * outside, and name the temporary and final outputs.
 */
#include "batch/batch_jobs.h"

#include <algorithm>
#include <cctype>

#include "common/display_name.h"
#include "common/paths.h"
#include "common/uuid.h"

namespace fs = std::filesystem;

namespace tarvik {

// Relaxed ordering: the flag only tells the loop to stop, and start_file reads it with the same
// ordering.
void cancel_batch_job(BatchCancelFlag& flag) { flag.store(true, std::memory_order_relaxed); }

BatchJobLoop::BatchJobLoop(const char* job, std::uint64_t total, const BatchCancelFlag& cancel,
                           const EventEmitter& emit)
    : job_(job), total_(total), cancel_(cancel), emit_(emit) {}

// Once cancelled_ is set, later calls answer false without sending anything, so the cancelled
// event goes out only once. With a total of 5, the third call sends 3/5 with the file name; a
// cancel seen before the fourth file sends 3/5, an empty name and cancelled.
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

// duration_cast truncates, so 1.9 ms reads as 1.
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
    // For example, "UA2x" lowers to "ua2x" and gives "2"; an empty flavour gives "1".
    return lower.find("ua2") != std::string::npos ? "2" : "1";
}

fs::path batch_target_folder(const fs::path& outputDir, const std::string& relPath) {
    fs::path target = outputDir;
    // relative_path drops the root: "C:/a/b/f.pdf" gives "a/b", and "../x/f.pdf" keeps only "x". A
    // relPath with no folder part ("f.pdf") lands straight in outputDir.
    for (const auto& part : path_from_string(relPath).parent_path().relative_path()) {
        if (part.empty() || part == "." || part == "..") continue;
        target /= part;
    }
    return target;
}

Result<fs::path> make_target_folder(const fs::path& outputDir, const std::string& relPath) {
    const fs::path target = batch_target_folder(outputDir, relPath);
    std::error_code ec;
    fs::create_directories(target, ec);  // a failure shows in the request or the save
    // canonical resolves links; if it fails, for example because creation failed, the target is
    // returned unchecked and the later step reports the error.
    const fs::path real = fs::canonical(target, ec);
    if (ec) return target;
    const fs::path root = fs::canonical(outputDir, ec);
    // If outputDir itself cannot be resolved, the comparison uses it as given.
    const fs::path rel = real.lexically_relative(ec ? outputDir : root);
    // An empty result means there is no relative path between the two, such as another drive. A
    // leading ".." means the real folder lies above the root. A target equal to the root gives "."
    // and passes.
    if (rel.empty() || *rel.begin() == "..") {
        return err("Not written: the output folder " + shown_name(target) +
                   " leads outside the chosen output folder, to " + shown_name(real));
    }
    return target;
}

std::string batch_output_stem(const std::string& filePath) {
    const fs::path name = path_from_string(filePath).filename();
    // ".profile" stays whole because its only dot is first, while "report.v2.pdf" gives
    // "report.v2".
    if (name.empty() || name == "." || name == "..") return "document";
    const std::string& bytes = name.native();
    const std::size_t dot = bytes.rfind('.');
    if (dot == std::string::npos || dot == 0) return bytes;
    return bytes.substr(0, dot);
}

fs::path batch_temp_output(const fs::path& folder, const char* kind) {
    // The random part keeps two temporaries in the same folder apart.
    return folder / (std::string(".tarvik-") + kind + "-" + random_hex32() + ".tmp.pdf");
}

}  // namespace tarvik
