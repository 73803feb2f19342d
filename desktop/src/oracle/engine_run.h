// The engine run of the corpus QA oracle: one engine process and one
// renderer for the whole corpus; every file is analysed, automatically fixed
// into a temporary folder and compared with its fixed output at 150 DPI.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "oracle/options.h"
#include "oracle/record.h"
#include "oracle/report.h"

namespace tarvik::oracle {

// A start-up failure that ends the program with exit status 101.
struct FatalStop {
    std::string message;  // empty when the step names none
    std::string error;    // the failed operation's error text
};

// "qa_oracle: fatal error: {message}: {error}\n" (without the message part
// when there is none).
std::string format_fatal(const FatalStop& stop);

struct EngineRunOutcome {
    std::vector<CorpusFileResult> results;
    std::optional<FatalStop> fatal;
};

// Prints the banner to `out`, evaluates every listed file in order, counts
// each record into `sections` and returns the records. On a fatal stop no
// record is returned. Every engine process started here is stopped and the
// temporary folder removed before it returns.
EngineRunOutcome run_engine_over_corpus(const OracleOptions& options,
                                        const std::vector<std::filesystem::path>& list,
                                        SectionMap& sections, std::ostream& out);

}  // namespace tarvik::oracle
