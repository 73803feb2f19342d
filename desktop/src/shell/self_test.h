// The packaged self-test ("tarvik --self-test"): proves from the command line
// that an installed copy works end to end on this machine, without a window
// and without GTK. It finds the engine jar, the Java runtime and PDFium
// (inside the installation's resource folder with "--strict-packaged"),
// checks the engine's identity and locale, creates the sample PDF in a folder
// with a non-ASCII name, opens it into a working copy, analyses it, renders a
// page and a thumbnail, and reads the first page with offline OCR. It writes a
// JSON report, prints one result line and ends the process with 0 or 1.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "common/work_folder.h"
#include "engine/engine_bridge.h"
#include "render/pdfium_renderer.h"
#include "workspace/snapshot_store.h"

namespace tarvik {

// What the self-test thread receives from start-up.
struct SelfTestInputs {
    std::optional<std::filesystem::path> rawResourceDir;  // as the program found it
    std::optional<std::filesystem::path> resourceDir;     // the same, verbatim prefix stripped
    std::optional<std::filesystem::path> selfTestReport;  // "--self-test-report"
    bool strictPackaged = false;                          // "--strict-packaged"
};

// What offline OCR of the working copy's first page tells the self-test.
struct SelfTestOcr {
    std::string engine;
    std::string detectedLanguage;
    std::uint64_t totalLines = 0;
};
using SelfTestOcrFn =
    std::function<Result<SelfTestOcr>(const PdfiumRenderer&, const std::filesystem::path& workingCopy)>;

// Offline OCR of page 1 of the working copy without a language hint
// (ocr_document_pages).
Result<SelfTestOcr> ocr_first_page(const PdfiumRenderer& renderer, const std::filesystem::path& workingCopy);

// The outcome of one run: the report to write, and the failure text when it
// failed (the report is then the failure form).
struct SelfTestOutcome {
    bool ok = false;
    nlohmann::json report;  // keys sorted
    std::string error;
};

// The self-test folder "tarvik-selftest-<uuid>" (private, new) under `tmp`,
// with the non-ASCII folder "测试中文目录" in it. Answers the sample's path
// ("前期开发样本.pdf" in the non-ASCII folder); on failure nothing is left
// and the text is self_test_dir_error's. The folder is a WorkFolder: it goes
// with its owner, also when a signal (Ctrl+C, timeout) stops the self-test,
// and a later start sweeps it away after a kill.
struct SelfTestFolder {
    WorkFolder folder;
    std::filesystem::path sample;
    const std::filesystem::path& root() const { return folder.path(); }
};
Result<SelfTestFolder> create_self_test_folder(const std::filesystem::path& tmp);

// "Failed creating self-test non-ASCII dir: {e}".
std::string self_test_dir_error(const std::string& e);

// Whether every component of `dir` equals the leading components of `path`
// (whole components; "." and repeated or trailing separators ignored).
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& dir);

// How a "locale" member appears in the failure text: None when absent,
// Some(String("de-DE")) for a text, Some(Number(5)), Some(Bool(true)),
// Some(Null), Some(Array([...])), Some(Object({...})) otherwise.
std::string locale_debug_text(const nlohmann::json* locale);

// The checks of the located paths, in order: the verbatim-prefix checks and,
// in strict mode, the resource-folder checks. Answers the first failure.
Status check_self_test_paths(const SelfTestInputs& inputs, const std::filesystem::path& jarPath,
                             const std::filesystem::path& javaBin,
                             const std::filesystem::path& pdfiumDir);

// The checks of the engine's "ping" result: identity, then locale.
Status check_self_test_ping(const nlohmann::json& ping);

// The work steps on the sample: create it, open it into a working copy,
// analyse, render page 1 at 960 px and a 180 px thumbnail, OCR of page 1.
// Answers the success form of the report or the first failure text.
Result<nlohmann::json> run_self_test_steps(EngineBridge& bridge, const std::filesystem::path& sample,
                                           SnapshotStore& store, const PdfiumRenderer& renderer,
                                           const SelfTestInputs& inputs,
                                           const std::filesystem::path& javaBin, const nlohmann::json& ping,
                                           std::chrono::steady_clock::time_point started,
                                           const SelfTestOcrFn& ocr);

// Every check and work step, then disposal (the self-test folder, the store's
// session folder, the engine process). Writes and prints nothing.
SelfTestOutcome run_self_test_checks(const SelfTestInputs& inputs, const SelfTestOcrFn& ocr);

// The failure form of the report.
nlohmann::json self_test_failure_report(const SelfTestInputs& inputs, const std::string& error);

// Writes the report (pretty, to inputs.selfTestReport when given; a failure
// to write is ignored) and the result line: "TARVIK_SELF_TEST_PASS " and the
// compact report on `out`, or "TARVIK_SELF_TEST_FAIL: " and the failure text
// on `err`. Answers the exit code, 0 or 1.
int report_self_test(const SelfTestInputs& inputs, const SelfTestOutcome& outcome, std::ostream& out,
                     std::ostream& err);

// The whole self-test with the real OCR: the checks, the report, the result
// line on standard output or standard error, then the end of the process
// with exit code 0 or 1 (std::_Exit after flushing: the process may hold
// other threads and toolkit state that must not run its exit handlers).
[[noreturn]] void run_self_test(const SelfTestInputs& inputs);

// Starts run_self_test on a thread of its own and returns; the thread ends
// the process. Answers an error when the thread cannot be started.
Status start_self_test_thread(SelfTestInputs inputs);

}  // namespace tarvik
