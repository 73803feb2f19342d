// qa_oracle: runs the analysis engine and its automatic fix over a PDF/UA
// test corpus and gates a build on the outcome.
//
//   qa_oracle [corpusDir] [flavour] [reportPath] [--min-files N]
//             [--max-skipped-diffs N] [--allow-skip-diff relPath]...
//             [--expected-manifest path] [--allow-partial-corpus]
//             [--allow-failures]
//
// Exit status: 0 passed (or --allow-failures), 1 corpus folder missing or a
// gate fired, 2 usage or manifest error, 101 fatal start-up or report error.
// Stopped by SIGTERM, SIGINT or SIGHUP it cleans up and ends by the signal.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "common/shutdown.h"
#include "common/work_folder.h"
#include "oracle/options.h"
#include "oracle/run.h"

int main(int argc, char** argv) {
    // First, before any thread exists: SIGTERM, SIGINT and SIGHUP are taken
    // by the shutdown thread, which removes the run's temporary folder and
    // half-written report and stops the engine and the render worker.
    tarvik::install_shutdown_handling();
    // Corpus and session folders of runs that were killed.
    tarvik::sweep_stale_temp_folders();
    std::ios::sync_with_stdio(true);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Returning (rather than exiting) lets every destructor run: the engine
    // process the run started is always stopped by then. An unexpected
    // exception is caught here for the same reason.
    try {
        return tarvik::oracle::run_qa_oracle(args, tarvik::oracle::repo_root(), std::cout,
                                             std::cerr);
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "qa_oracle: fatal error: " << e.what() << "\n";
        return tarvik::oracle::kExitFatal;
    }
}
