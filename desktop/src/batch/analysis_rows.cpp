/*
 * Turns the engine's "analyze" reply into one BatchFileSummary row, using three tolerant readers
 * for text, counts and flags. When a member is missing or has the wrong JSON type, each reader
 * gives an empty text, nullopt or the caller's default, so a partial reply still yields a row.
 * row_from_analysis fills the row from the "inspection" and "validation" objects, works out the
 * manual checks, asks classify_triage for the tier and effort score, and formats the leading
 * issues with issue_lines.
 */
#include "batch/analysis_rows.h"

#include "batch/triage.h"
#include "ocr/autotag_job.h"

using nlohmann::json;

namespace tarvik {

// The is_object guard lets every reader below take any JSON value, such as null or an array,
// without a special case. The returned pointer aliases `obj` and is valid only while `obj` lives.
const json* json_member(const json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// A missing member and a non-string member both give "", so a caller cannot tell absent from
// empty; for example, a number 5 under the key reads as "".
std::string json_text(const json& obj, const char* key) {
    const json* v = json_member(obj, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Gives nullopt only when the member is absent; a present value passes unchanged through
// json_whole_number, which decides the range.
std::optional<std::uint64_t> json_count(const json& obj, const char* key) {
    const json* v = json_member(obj, key);
    if (!v) return std::nullopt;
    return json_whole_number(*v);
}

// Only a real boolean counts: the string "true" or the number 1 gives nullopt, so the caller's
// value_or default applies.
std::optional<bool> json_flag(const json& obj, const char* key) {
    const json* v = json_member(obj, key);
    if (v && v->is_boolean()) return v->get<bool>();
    return std::nullopt;
}

BatchFileSummary row_from_analysis(const json& analysis, const std::string& profileFallback,
                                   std::size_t maxTopIssues) {
    // Static, so the references below can bind to an object that outlives this call; a missing
    // section then reads every field from it and takes the defaults.
    static const json kEmpty = json::object();
    const json* inspectionMember = json_member(analysis, "inspection");
    const json* validationMember = json_member(analysis, "validation");
    const json& inspection = inspectionMember && inspectionMember->is_object() ? *inspectionMember : kEmpty;
    const json& validation = validationMember && validationMember->is_object() ? *validationMember : kEmpty;

    BatchFileSummary row;
    row.pageCount = json_count(inspection, "pageCount").value_or(0);
    row.title = json_text(inspection, "title");
    row.language = json_text(inspection, "language");
    row.pdfUaPart = json_text(inspection, "pdfUaPart");
    row.isLikelyScanned = json_flag(inspection, "isLikelyScanned").value_or(false);
    // The default is true: an inspection that says nothing about tags is treated as tagged.
    row.hasStructTree = json_flag(inspection, "hasStructTree").value_or(true);
    row.compliant = json_flag(validation, "compliant").value_or(false);
    const json* profile = json_member(validation, "profileName");
    // The fallback applies only when profileName is absent or not a string; an empty string from
    // the engine is kept.
    row.profileName = profile && profile->is_string() ? profile->get<std::string>() : profileFallback;
    row.failedRules = json_count(validation, "failedRules").value_or(0);
    row.failedChecks = json_count(validation, "failedChecks").value_or(0);
    row.autoFixableChecks = json_count(validation, "autoFixableCheckCount").value_or(0);
    // Guarded unsigned subtraction: 10 failed with 3 auto-fixable gives 7, while 10 failed with 12
    // auto-fixable gives 0 instead of wrapping around.
    row.manualChecks = row.failedChecks > row.autoFixableChecks ? row.failedChecks - row.autoFixableChecks : 0;
    Triage t = classify_triage(row.compliant, row.isLikelyScanned, row.hasStructTree, row.failedChecks,
                               row.autoFixableChecks, false);
    row.triageTier = std::move(t.tier);
    row.effortScore = t.effortScore;
    const json* issues = json_member(validation, "issues");
    // When "issues" is missing or not an array, topIssues keeps its default.
    if (issues && issues->is_array()) row.topIssues = issue_lines(*issues, maxTopIssues);
    return row;
}

std::vector<std::string> issue_lines(const json& issues, std::size_t max) {
    std::vector<std::string> lines;
    // Stops at whichever is shorter, the list or `max`; a `max` of 0 gives no lines.
    for (std::size_t i = 0; i < issues.size() && i < max; ++i) {
        const json& issue = issues[i];
        const std::string code = json_text(issue, "matterhornCode");
        const std::string title = json_text(issue, "title");
        const std::string count = std::to_string(json_count(issue, "failedChecks").value_or(0));
        // For example, code "7.1", title "Missing alt" and failedChecks 3 give "[7.1] Missing alt
        // (3x)"; a missing count prints "(0x)".
        lines.push_back(code.empty() ? title + " (" + count + "x)" : "[" + code + "] " + title + " (" + count + "x)");
    }
    return lines;
}

}  // namespace tarvik
