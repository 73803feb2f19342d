// The hard gates of the corpus QA oracle: corpus size and completeness, and
// every file that shows an engine failure, a wrong verdict, a fix that makes
// a file worse or changes its rendering, or a comparison skipped without
// leave.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "oracle/options.h"
#include "oracle/record.h"

namespace tarvik::oracle {

struct CorpusGateOutcome {
    std::vector<std::string> missingManifestFiles;
    std::vector<std::string> gateReasons;
    std::uint64_t hardFailures = 0;
    std::uint64_t missingOutputs = 0;
    std::uint64_t disallowedVisualSkips = 0;
    bool belowMinFiles = false;
};

// Pure: the twelve gates in order over the records.
CorpusGateOutcome evaluate_corpus_gates(const std::vector<CorpusFileResult>& results,
                                        const TextSet& discovered_rel_paths,
                                        const OracleOptions& options);

// True when the pre-flight outcome (no records) blocks the engine run.
bool preflight_failed(const CorpusGateOutcome& preflight);

// The exit step: writes the failure line to `err` when a gate fired and
// failures are not allowed; returns the exit status.
int gate_exit_status(const CorpusGateOutcome& outcome, bool allow_failures, std::ostream& err);

}  // namespace tarvik::oracle
