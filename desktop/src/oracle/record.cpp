/*
 * Builds a corpus file record and fills it from the engine's JSON replies. start_record sets the
 * path-derived fields; apply_analyze_result comes next, then either apply_autofix_result or
 * apply_autofix_error, and the error path reads the protection flag the analysis step set. The
 * readers read_count, read_text and read_flag give 0, "" or false for a non-object, a missing key
 * or a value of the wrong type, so a malformed reply leaves defaults instead of throwing.
 */
#include "oracle/record.h"

#include "oracle/options.h"

namespace tarvik::oracle {

using nlohmann::json;

CorpusFileResult start_record(const std::filesystem::path& corpus_dir,
                              const std::filesystem::path& full_path) {
    CorpusFileResult r;
    r.relPath = rel_path_of(corpus_dir, full_path);
    r.section = section_of(r.relPath);
    r.expected = expected_of(full_path);
    return r;
}

namespace {

const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

// Negative integers and floating-point numbers give 0, e.g. -3 and 2.5 both read as 0.
std::uint64_t read_count(const json& object, const char* key) {
    const json* v = member(object, key);
    if (!v) return 0;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer()) {
        const auto n = v->get<std::int64_t>();
        return n < 0 ? 0 : static_cast<std::uint64_t>(n);
    }
    return 0;
}

std::string read_text(const json& object, const char* key) {
    const json* v = member(object, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

bool read_flag(const json& object, const char* key) {
    const json* v = member(object, key);
    return v && v->is_boolean() && v->get<bool>();
}

// Clause "7.1", testNumber 3 and code "01-004" give "7.1-t3 [01-004]"; missing fields give "-t0
// []".
std::string rule_label(const json& issue) {
    return read_text(issue, "clause") + "-t" + std::to_string(read_count(issue, "testNumber")) +
           " [" + read_text(issue, "matterhornCode") + "]";
}

std::string action_label(const json& action) {
    return read_text(action, "code") + ": " + read_text(action, "title") + " (" +
           std::to_string(read_count(action, "count")) + ")";
}

// Any flavour but "ua2", including "wcag22", targets part "1".
std::string target_part(const std::string& flavour) { return flavour == "ua2" ? "2" : "1"; }

void apply_analyze_result(CorpusFileResult& r, const json& result) {
    r.analyzeOk = true;
    // A missing "validation" member reads as a null value, so every field below takes its default
    // and beforeCompliant stays false.
    static const json absent;
    const json* found = member(result, "validation");
    const json& validation = found ? *found : absent;
    r.beforeCompliant = read_flag(validation, "compliant");
    r.beforeFailedRules = read_count(validation, "failedRules");
    r.beforeFailedChecks = read_count(validation, "failedChecks");
    const json* inspection = member(result, "inspection");
    const json* encryption = inspection ? member(*inspection, "encryption") : nullptr;
    const json* changesAllowed = encryption ? member(*encryption, "changesAllowed") : nullptr;
    // Protection holds only when changesAllowed is the boolean false; a missing member means not
    // protected.
    r.protectedAgainstChanges = changesAllowed && changesAllowed->is_boolean() && !changesAllowed->get<bool>();
    const json* issues = member(validation, "issues");
    if (issues && issues->is_array()) {
        for (const json& issue : *issues) {
            std::string label = rule_label(issue);
            // Auto-fixable issues appear in both lists.
            if (read_flag(issue, "autoFixable")) r.beforeTier1Rules.push_back(label);
            r.beforeRules.push_back(std::move(label));
        }
    }
}

void apply_autofix_error(CorpusFileResult& r, const std::string& error) {
    r.autofixError = error;
    // A failed fix counts as refused, not crashed, only when analysis marked the file protected
    // against changes.
    r.autofixRefused = r.protectedAgainstChanges;
}

bool is_autofix_crash(const CorpusFileResult& r) { return r.analyzeOk && !r.autofixOk && !r.autofixRefused; }

void apply_autofix_result(CorpusFileResult& r, const json& result) {
    r.autofixOk = true;
    r.afterFailedRules = read_count(result, "afterFailedRules");
    r.afterFailedChecks = read_count(result, "afterFailedChecks");
    // Compliance after the fix comes from the counts, not an engine flag: 0 rules and 2 checks is
    // not compliant.
    r.afterCompliant = r.afterFailedRules == 0 && r.afterFailedChecks == 0;
    // Equal counts pass; only a rise fails.
    r.monotonicChecksOk = r.beforeFailedChecks >= r.afterFailedChecks;
    r.monotonicRulesOk = r.beforeFailedRules >= r.afterFailedRules;
    r.improved = r.afterFailedRules < r.beforeFailedRules ||
                 r.afterFailedChecks < r.beforeFailedChecks;
    // Only a file that was not compliant before can be fully fixed.
    r.fullyFixed = r.afterCompliant && !r.beforeCompliant;
    const json* actions = member(result, "actionsApplied");
    if (actions && actions->is_array()) {
        for (const json& action : *actions) r.actionsApplied.push_back(action_label(action));
    }
}

}  // namespace tarvik::oracle
