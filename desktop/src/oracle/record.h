// The record the corpus QA oracle keeps for one corpus file, and how the
// engine's "analyze" and "autofix" results are read into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvik::oracle {

struct CorpusFileResult {
    std::string relPath;
    std::string section;
    std::string expected;  // "pass", "fail" or "other"
    bool analyzeOk = false;
    std::optional<std::string> analyzeError;
    bool beforeCompliant = false;
    std::uint64_t beforeFailedRules = 0;
    std::uint64_t beforeFailedChecks = 0;
    std::vector<std::string> beforeRules;
    std::vector<std::string> beforeTier1Rules;
    // The analysis says the file's owner forbids changes: the fix owes it a
    // refusal, which is then no crash (autofixRefused).
    bool protectedAgainstChanges = false;
    bool autofixOk = false;
    bool autofixRefused = false;
    std::optional<std::string> autofixError;
    std::vector<std::string> actionsApplied;
    bool afterCompliant = false;
    std::uint64_t afterFailedRules = 0;
    std::uint64_t afterFailedChecks = 0;
    bool monotonicChecksOk = true;
    bool monotonicRulesOk = true;
    bool improved = false;
    bool fullyFixed = false;
    bool outputFileExists = false;
    bool visualDiffChecked = false;
    bool visualDiffZero = true;
    std::uint64_t visualDiffChangedPixels = 0;
    std::optional<std::string> visualDiffError;
};

inline constexpr const char* kMissingOutputError =
    "Auto-Fix reported success without creating output PDF";

// A record with relPath, section and expected derived from the file's path
// and every other field at its default.
CorpusFileResult start_record(const std::filesystem::path& corpus_dir,
                              const std::filesystem::path& full_path);

// Reading rules for engine results. A member of a value that is not an
// object, or an absent member, reads as absent.
// Count: a JSON integer 0 ..= 2^64 - 1 (no fraction, no exponent), else 0.
std::uint64_t read_count(const nlohmann::json& object, const char* key);
// Text: a JSON string, else "".
std::string read_text(const nlohmann::json& object, const char* key);
// Flag: the JSON literal true.
bool read_flag(const nlohmann::json& object, const char* key);

// "{clause}-t{testNumber} [{matterhornCode}]"
std::string rule_label(const nlohmann::json& issue);
// "{code}: {title} ({count})"
std::string action_label(const nlohmann::json& action);

// "2" for the flavour "ua2" exactly, "1" for every other text.
std::string target_part(const std::string& flavour);

// Records a successful "analyze" result.
void apply_analyze_result(CorpusFileResult& record, const nlohmann::json& result);
// Records a successful "autofix" result.
void apply_autofix_result(CorpusFileResult& record, const nlohmann::json& result);
// Records a failed "autofix": its error, and whether it is the refusal that a
// file protected against changes is owed.
void apply_autofix_error(CorpusFileResult& record, const std::string& error);

// "autofix" failed where it owed no refusal.
bool is_autofix_crash(const CorpusFileResult& record);

}  // namespace tarvik::oracle
