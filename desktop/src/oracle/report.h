// What a corpus QA oracle run leaves behind: statistics per corpus section,
// the console summary and the JSON report.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "oracle/gates.h"
#include "oracle/options.h"
#include "oracle/record.h"
#include "common/result.h"

namespace tarvik::oracle {

struct CorpusSectionStats {
    std::uint64_t total = 0;
    std::uint64_t passFiles = 0;
    std::uint64_t passCompliantOk = 0;
    std::uint64_t passRemainedCompliantAfterAutofix = 0;
    std::uint64_t failFiles = 0;
    std::uint64_t failDetectedOk = 0;
    std::uint64_t failWithTier1Issues = 0;
    std::uint64_t failImproved = 0;
    std::uint64_t failFullyFixed = 0;
    std::uint64_t crashes = 0;
    std::uint64_t monotonicViolations = 0;
    std::uint64_t visualDiffViolations = 0;
};

// Sections in byte order of their text.
using SectionMap = std::map<std::string, CorpusSectionStats>;

// Counts one finished record into its section.
void count_into_section(SectionMap& sections, const CorpusFileResult& record);

// The console summary, printed after the engine run.
void print_console_summary(std::ostream& out, const std::vector<CorpusFileResult>& results,
                           const SectionMap& sections, double elapsed_sec);

// The report as a JSON value (keys sorted) and as the bytes written.
nlohmann::json build_report_json(const OracleOptions& options, double elapsed_sec,
                                 std::uint64_t discovered_files,
                                 const std::vector<CorpusFileResult>& results,
                                 const SectionMap& sections, const CorpusGateOutcome& gates);
std::string serialize_report(const nlohmann::json& report);

// Writes the report to options.reportPath (through a temporary file beside
// it, renamed over it) and prints the "Detailed JSON report" line. The error
// is the system's text of the failed step.
Status write_report(const OracleOptions& options, double elapsed_sec,
                    std::uint64_t discovered_files, const std::vector<CorpusFileResult>& results, const SectionMap& sections,
                    const CorpusGateOutcome& gates, std::ostream& out);

}  // namespace tarvik::oracle
