// What the three batch jobs (folder scan, batch fix, batch OCR) share: the
// services they hold while they run, the progress-and-cancel protocol over
// their files, where a row's output goes and how it is named.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "batch/batch_records.h"
#include "common/result.h"
#include "common/events.h"
#include "engine/engine_bridge.h"
#include "render/pdfium_renderer.h"

namespace tarvik {

// Shared references that a job keeps for as long as it runs.
struct BatchServices {
    std::shared_ptr<EngineBridge> engine;
    std::shared_ptr<PdfiumRenderer> renderer;
    std::shared_ptr<BatchCancelFlag> cancel;
    EventEmitter emit;
};

// The command `cancel_batch_job`: raises the flag; the running job stops
// before its next file and answers its partial report.
void cancel_batch_job(BatchCancelFlag& flag);

// The progress protocol of one job run over the files it works on.
class BatchJobLoop {
public:
    BatchJobLoop(const char* job, std::uint64_t total, const BatchCancelFlag& cancel,
                 const EventEmitter& emit);

    // Called before each file the job works on. When the cancel flag is up:
    // sends {job, files finished, total, "", cancelled true} and answers
    // false; the job stops. Otherwise sends {job, position of this file,
    // total, fileName, false} and answers true.
    bool start_file(const std::string& fileName);
    bool cancelled() const { return cancelled_; }

private:
    const char* job_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    bool cancelled_ = false;
    const BatchCancelFlag& cancel_;
    const EventEmitter& emit_;
};

// Whole milliseconds since `start`.
std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point start);

// "2" when the flavour, lower-cased, contains "ua2"; else "1".
std::string target_part_for_flavour(const std::string& flavour);

// The folder a row's output goes to: the output folder joined with the
// plain components of the folder part of the row's relPath (a path text). A
// root, "." and ".." are dropped, so the path never leaves the output folder.
std::filesystem::path batch_target_folder(const std::filesystem::path& outputDir,
                                          const std::string& relPath);

// Creates a row's target folder (a failure is left to the request or the
// save that follows) and checks that it really lies inside the output
// folder: a folder on the way that is a link leading elsewhere is refused
// with "Not written: the output folder {target} leads outside the chosen
// output folder, to {real}".
Result<std::filesystem::path> make_target_folder(const std::filesystem::path& outputDir,
                                                 const std::string& relPath);

// The input's file name (of a path text) without its last extension (a
// name whose only dot is its first character stays whole), as the name's
// bytes; "document" when the path has no file name.
std::string batch_output_stem(const std::string& filePath);

// ".tarvik-{kind}-{32 hex}.tmp.pdf" in the folder: where the engine writes
// a row's output before it is checked and saved.
std::filesystem::path batch_temp_output(const std::filesystem::path& folder, const char* kind);

}  // namespace tarvik
