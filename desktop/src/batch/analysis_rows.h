// Report rows made from the engine's "analyze" result, for the folder scan
// and the single-document audit report, and the lenient readers of engine
// replies that the batch jobs share: a text only from a JSON string, a count
// only from a JSON integer from 0 to 2^64 - 1, a flag only from a boolean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch/batch_records.h"

namespace tarvik {

// The member of an object; nullptr when `obj` is no object or lacks it.
const nlohmann::json* json_member(const nlohmann::json& obj, const char* key);
std::string json_text(const nlohmann::json& obj, const char* key);
std::optional<std::uint64_t> json_count(const nlohmann::json& obj, const char* key);
std::optional<bool> json_flag(const nlohmann::json& obj, const char* key);

// How many issues a folder-scan row lists (a single-document row lists six).
inline constexpr std::size_t kScanTopIssues = 4;

// Up to `max` issue lines of a validation's "issues" list, in its order:
// "[{code}] {title} ({n}x)", or "{title} ({n}x)" without a code.
std::vector<std::string> issue_lines(const nlohmann::json& issues, std::size_t max);

// Every field that the analysis gives: page count, title, language, PDF/UA
// part, scan and tag verdicts (tagged when not said), the validation's
// verdict and counts, manual checks, triage and up to `maxTopIssues` issue
// lines ("[{code}] {title} ({n}x)", or "{title} ({n}x)" without a code).
// `profileFallback` serves when the validation names no profile. The path
// fields are left empty for the caller; "inspection" or "validation" that is
// missing or no object reads as an object without members.
BatchFileSummary row_from_analysis(const nlohmann::json& analysis,
                                   const std::string& profileFallback, std::size_t maxTopIssues);

}  // namespace tarvik
