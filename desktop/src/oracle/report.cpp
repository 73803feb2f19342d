/*
 * Turns the finished per-file records into the oracle's outputs: per-section counters, a console
 * summary and a JSON report written to disk. count_into_section is fed one record at a time into a
 * SectionMap. print_console_summary and build_report_json each recompute run-wide totals from the
 * whole record list through tally, so both outputs count with the same predicates (is_pass_fp,
 * is_pass_broken and the rest). write_report builds the JSON, serializes it and hands the bytes to
 * write_file_atomically, printing its confirmation only after that write succeeded.
 */
#include "oracle/report.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <ostream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/output_file.h"
#include "common/paths.h"
#include "oracle/text.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tarvik::oracle {

// operator[] creates a zeroed section the first time a section name is seen, so a section never
// has to be registered in advance. Each counter is tested on its own; e.g. a "pass" record that is
// compliant before and after a successful autofix adds 1 to total, passFiles, passCompliantOk and
// passRemainedCompliantAfterAutofix.
void count_into_section(SectionMap& sections, const CorpusFileResult& r) {
    CorpusSectionStats& s = sections[r.section];
    const bool pass = r.expected == "pass";
    const bool fail = r.expected == "fail";
    ++s.total;
    if (pass) ++s.passFiles;
    if (pass && r.analyzeOk && r.beforeCompliant) ++s.passCompliantOk;
    if (pass && r.autofixOk && r.afterCompliant) ++s.passRemainedCompliantAfterAutofix;
    if (fail) ++s.failFiles;
    if (fail && r.analyzeOk && !r.beforeCompliant) ++s.failDetectedOk;
    if (fail && !r.beforeTier1Rules.empty()) ++s.failWithTier1Issues;
    if (fail && r.improved) ++s.failImproved;
    if (fail && r.fullyFixed) ++s.failFullyFixed;
    // The two crash kinds are joined by ||, so a record adds at most one crash even when both
    // hold.
    if (!r.analyzeOk || is_autofix_crash(r)) ++s.crashes;
    if (r.autofixOk && !(r.monotonicChecksOk && r.monotonicRulesOk)) ++s.monotonicViolations;
    if (r.visualDiffChecked && !r.visualDiffZero) ++s.visualDiffViolations;
}

namespace {

// Run-wide counts over the records.
struct Tally {
    // Every field is a number of records, not of rules or checks; tally fills them and both the
    // console summary and the JSON summary read them.
    std::uint64_t analyzeCrashes = 0, autofixCrashes = 0;
    std::uint64_t passFiles = 0, passFalsePositives = 0, passBroken = 0;
    std::uint64_t failFiles = 0, failFalseNegatives = 0, failImproved = 0, failFullyFixed = 0;
    std::uint64_t failWithTier1 = 0, tier1Improved = 0, tier1Full = 0;
    std::uint64_t monotonicViolations = 0;
    std::uint64_t visualCompared = 0, visualViolations = 0, visualSkipped = 0;
};

bool is_analyze_crash(const CorpusFileResult& r) { return !r.analyzeOk; }
// Records whose analysis failed are left out, so they show up only as analyze crashes and not also
// as false positives.
bool is_pass_fp(const CorpusFileResult& r) {
    return r.expected == "pass" && r.analyzeOk && !r.beforeCompliant;
}
// Requiring beforeCompliant keeps this disjoint from is_pass_fp, so the console's "stay compliant"
// line can subtract both counts from passFiles without going below zero.
bool is_pass_broken(const CorpusFileResult& r) {
    return r.expected == "pass" && r.analyzeOk && r.beforeCompliant && r.autofixOk &&
           !r.afterCompliant;
}
bool is_monotonic_bad(const CorpusFileResult& r) {
    return r.autofixOk && !(r.monotonicChecksOk && r.monotonicRulesOk);
}
bool is_visual_bad(const CorpusFileResult& r) { return r.visualDiffChecked && !r.visualDiffZero; }

// Each bool adds as 0 or 1. The tier-1 counts are the subset of fail records that had at least one
// tier-1 rule before autofix. visualSkipped counts every record carrying a visual diff error,
// whether or not visualDiffChecked is set.
Tally tally(const std::vector<CorpusFileResult>& results) {
    Tally t;
    for (const auto& r : results) {
        const bool pass = r.expected == "pass", fail = r.expected == "fail";
        t.analyzeCrashes += is_analyze_crash(r);
        t.autofixCrashes += is_autofix_crash(r);
        t.passFiles += pass;
        t.passFalsePositives += is_pass_fp(r);
        t.passBroken += is_pass_broken(r);
        t.failFiles += fail;
        // The mirror of is_pass_fp: expected to fail, analyzed without error, yet reported
        // compliant.
        t.failFalseNegatives += fail && r.analyzeOk && r.beforeCompliant;
        t.failImproved += fail && r.improved;
        t.failFullyFixed += fail && r.fullyFixed;
        const bool tier1 = fail && !r.beforeTier1Rules.empty();
        t.failWithTier1 += tier1;
        t.tier1Improved += tier1 && r.improved;
        t.tier1Full += tier1 && r.fullyFixed;
        t.monotonicViolations += is_monotonic_bad(r);
        t.visualCompared += r.visualDiffChecked;
        t.visualViolations += is_visual_bad(r);
        t.visualSkipped += r.visualDiffError.has_value();
    }
    return t;
}

// Counts UTF-8 code points by counting every byte that is not a continuation byte (10xxxxxx); e.g.
// "é" is C3 A9, only C3 counts, giving 1. Bytes are not validated, so ill-formed text is counted
// the same way.
std::size_t code_points(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// Appends spaces after the text until it spans width code points, so section names line up in a
// column; e.g. "abc" at width 5 gives "abc  ". Longer text is kept whole, not cut.
std::string pad_left(const std::string& text, std::size_t width) {
    const std::size_t n = code_points(text);
    return n >= width ? text : text + std::string(width - n, ' ');
}

// Right-aligns by prefixing spaces; e.g. 7 at width 3 gives "  7", while 1234 at width 3 stays
// "1234".
std::string right(std::uint64_t value, std::size_t width) {
    std::string s = std::to_string(value);
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// One digit after the point in fixed notation, e.g. 12.345 gives "12.3". NaN and the infinities
// get their own spellings before the conversion.
std::string fixed1(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "inf" : "-inf");
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    return std::string(buf, res.ptr);
}

}  // namespace

// Prints the run totals, one aligned line per section in the map's key order, then one list of
// offending records per category. Each "x/y" pair puts the good count first: e.g. 10 pass files
// with 2 false positives print 8/10.
void print_console_summary(std::ostream& out, const std::vector<CorpusFileResult>& results,
                           const SectionMap& sections, double elapsed_sec) {
    const Tally t = tally(results);
    out << "\n================ CORPUS QA ORACLE SUMMARY (" << fixed1(elapsed_sec)
        << "s) ================\n";
    out << "Total PDFs tested          : " << results.size() << "\n";
    out << "Analyze crashes            : " << t.analyzeCrashes << "\n";
    out << "Auto-Fix crashes           : " << t.autofixCrashes << "\n";
    out << "PASS files compliant       : " << t.passFiles - t.passFalsePositives << "/"
        << t.passFiles << " (False positives: " << t.passFalsePositives << ")\n";
    // The denominator leaves out the false positives, since only files first seen as compliant can
    // be broken by autofix; e.g. 10 pass files, 2 false positives and 1 broken give 7/8.
    out << "PASS files stay compliant  : "
        << t.passFiles - t.passFalsePositives - t.passBroken << "/"
        << t.passFiles - t.passFalsePositives << " (Broken by Auto-Fix: " << t.passBroken
        << ")\n";
    out << "FAIL files detected        : " << t.failFiles - t.failFalseNegatives << "/"
        << t.failFiles << " (False negatives: " << t.failFalseNegatives << ")\n";
    // Improvement here is over all fail files; the next line narrows it to those with tier-1
    // rules.
    out << "FAIL improved by Tier-1    : " << t.failImproved << "/" << t.failFiles
        << " (Fully compliant: " << t.failFullyFixed << ")\n";
    out << "FAIL w/ Tier-1 tag improved: " << t.tier1Improved << "/" << t.failWithTier1
        << " (Fully compliant: " << t.tier1Full << ")\n";
    out << "Monotonic violations       : " << t.monotonicViolations << "\n";
    // Only records with visualDiffChecked enter the denominator; records whose render failed to
    // load are reported apart as skipped.
    out << "Visual Diff (150 DPI)      : " << t.visualCompared - t.visualViolations << "/"
        << t.visualCompared << " zero-pixel diff (Violations: " << t.visualViolations
        << ", Load-skipped: " << t.visualSkipped << ")\n";

    out << "\n--- By Clause Section ---\n";
    for (const auto& [name, s] : sections) {
        out << pad_left(name, 30) << " | total:" << right(s.total, 3)
            << " | pass:" << right(s.passCompliantOk, 2) << "/" << right(s.passFiles, 2)
            << " | fail_fix:" << right(s.failImproved, 2) << "/" << right(s.failFiles, 2)
            << " (full:" << right(s.failFullyFixed, 2) << ") | crash:" << right(s.crashes, 2)
            << " | mono_bad:" << right(s.monotonicViolations, 2)
            << " | px_bad:" << right(s.visualDiffViolations, 2) << "\n";
    }

    // The header is printed lazily before the first matching record, so a category with no records
    // leaves no trace; records appear in results order. select and line are generic parameters so
    // that both plain functions and lambdas fit.
    auto list = [&](const char* header, auto select, auto line) {
        bool any = false;
        for (const auto& r : results) {
            if (!select(r)) continue;
            if (!any) out << header;
            any = true;
            out << line(r);
        }
    };
    // Texts go through the debug form so embedded quotes or line breaks are escaped and each
    // record stays on one line; a missing error shows as None.
    list("\n--- Analyze Crashes ---\n", is_analyze_crash, [](const CorpusFileResult& r) {
        return "  [ANALYZE CRASH] " + r.relPath + " => " + debug_optional(r.analyzeError) + "\n";
    });
    list("\n--- Auto-Fix Crashes ---\n", is_autofix_crash, [](const CorpusFileResult& r) {
        return "  [AUTOFIX CRASH] " + r.relPath + " => " + debug_optional(r.autofixError) + "\n";
    });
    list("\n--- PASS False Positives ---\n", is_pass_fp, [](const CorpusFileResult& r) {
        return "  [PASS FP] " + r.relPath + " => rules=" + debug_list(r.beforeRules) + "\n";
    });
    list("\n--- PASS Files Broken by Auto-Fix ---\n", is_pass_broken,
         [](const CorpusFileResult& r) {
             return "  [PASS BROKEN] " + r.relPath +
                    " => afterRules=" + std::to_string(r.afterFailedRules) +
                    " afterChecks=" + std::to_string(r.afterFailedChecks) +
                    " actions=" + debug_list(r.actionsApplied) + "\n";
         });
    list("\n--- Monotonic Violations ---\n", is_monotonic_bad, [](const CorpusFileResult& r) {
        return "  [MONOTONIC BAD] " + r.relPath + " => rules " +
               std::to_string(r.beforeFailedRules) + "->" + std::to_string(r.afterFailedRules) +
               ", checks " + std::to_string(r.beforeFailedChecks) + "->" +
               std::to_string(r.afterFailedChecks) + ", actions=" + debug_list(r.actionsApplied) +
               "\n";
    });
    list("\n--- Visual Diff Violations (150 DPI) ---\n", is_visual_bad,
         [](const CorpusFileResult& r) {
             return "  [PIXEL DIFF] " + r.relPath +
                    " => changed_pixels=" + std::to_string(r.visualDiffChangedPixels) +
                    " actions=" + debug_list(r.actionsApplied) + "\n";
         });
    // Flushed so the whole summary is visible before the report write, whose failure is printed to
    // the other stream.
    out.flush();
}

namespace {

// Absent text becomes JSON null, which keeps "no error" apart from an empty message.
json optional_text(const std::optional<std::string>& v) {
    return v ? json(*v) : json(nullptr);
}

// The assignment order does not matter for the output: a default nlohmann::json object keeps its
// keys in a std::map and dumps them sorted.
json record_json(const CorpusFileResult& r) {
    json j = json::object();
    j["relPath"] = r.relPath;
    j["section"] = r.section;
    j["expected"] = r.expected;
    j["analyzeOk"] = r.analyzeOk;
    j["analyzeError"] = optional_text(r.analyzeError);
    j["beforeCompliant"] = r.beforeCompliant;
    j["beforeFailedRules"] = r.beforeFailedRules;
    j["beforeFailedChecks"] = r.beforeFailedChecks;
    j["beforeRules"] = r.beforeRules;
    j["beforeTier1Rules"] = r.beforeTier1Rules;
    j["autofixOk"] = r.autofixOk;
    j["autofixRefused"] = r.autofixRefused;
    j["autofixError"] = optional_text(r.autofixError);
    j["actionsApplied"] = r.actionsApplied;
    j["afterCompliant"] = r.afterCompliant;
    j["afterFailedRules"] = r.afterFailedRules;
    j["afterFailedChecks"] = r.afterFailedChecks;
    j["monotonicChecksOk"] = r.monotonicChecksOk;
    j["monotonicRulesOk"] = r.monotonicRulesOk;
    j["improved"] = r.improved;
    j["fullyFixed"] = r.fullyFixed;
    j["outputFileExists"] = r.outputFileExists;
    j["visualDiffChecked"] = r.visualDiffChecked;
    j["visualDiffZero"] = r.visualDiffZero;
    j["visualDiffChangedPixels"] = r.visualDiffChangedPixels;
    j["visualDiffError"] = optional_text(r.visualDiffError);
    return j;
}

json section_json(const CorpusSectionStats& s) {
    json j = json::object();
    j["total"] = s.total;
    j["passFiles"] = s.passFiles;
    j["passCompliantOk"] = s.passCompliantOk;
    j["passRemainedCompliantAfterAutofix"] = s.passRemainedCompliantAfterAutofix;
    j["failFiles"] = s.failFiles;
    j["failDetectedOk"] = s.failDetectedOk;
    j["failWithTier1Issues"] = s.failWithTier1Issues;
    j["failImproved"] = s.failImproved;
    j["failFullyFixed"] = s.failFullyFixed;
    j["crashes"] = s.crashes;
    j["monotonicViolations"] = s.monotonicViolations;
    j["visualDiffViolations"] = s.visualDiffViolations;
    return j;
}

}  // namespace

// The top level echoes the options, then holds every record, the section stats and a summary that
// merges the tally counts with the gate outcome computed by the caller.
json build_report_json(const OracleOptions& options, double elapsed_sec,
                       std::uint64_t discovered_files, const std::vector<CorpusFileResult>& results, const SectionMap& sections,
                       const CorpusGateOutcome& gates) {
    const Tally t = tally(results);
    json report = json::object();
    report["corpusDir"] = path_text(options.corpusDir);
    // JSON has no NaN or infinity, so a non-finite elapsed time is stored as null.
    report["elapsedSec"] = std::isfinite(elapsed_sec) ? json(elapsed_sec) : json(nullptr);
    // Null when no manifest was given.
    report["expectedManifest"] =
        options.expectedManifest ? json(path_text(*options.expectedManifest)) : json(nullptr);
    report["flavour"] = options.flavour;
    json records = json::array();
    for (const auto& r : results) records.push_back(record_json(r));
    report["results"] = std::move(records);
    json secs = json::object();
    for (const auto& [name, s] : sections) secs[name] = section_json(s);
    report["sections"] = std::move(secs);

    json summary = json::object();
    summary["discoveredFiles"] = discovered_files;
    summary["total"] = static_cast<std::uint64_t>(results.size());
    summary["minFilesRequired"] = options.minFilesRequired;
    summary["expectedManifestFiles"] = static_cast<std::uint64_t>(options.manifestEntries.size());
    summary["missingManifestFilesCount"] =
        static_cast<std::uint64_t>(gates.missingManifestFiles.size());
    summary["missingManifestFiles"] = gates.missingManifestFiles;
    summary["emptyCorpus"] = gates.belowMinFiles;
    summary["analyzeCrashes"] = t.analyzeCrashes;
    summary["autofixCrashes"] = t.autofixCrashes;
    summary["passFiles"] = t.passFiles;
    summary["passFalsePositives"] = t.passFalsePositives;
    summary["passBrokenByAutofix"] = t.passBroken;
    summary["failFiles"] = t.failFiles;
    summary["failFalseNegatives"] = t.failFalseNegatives;
    summary["failImproved"] = t.failImproved;
    summary["failFullyFixed"] = t.failFullyFixed;
    summary["failWithTier1"] = t.failWithTier1;
    summary["failTier1Improved"] = t.tier1Improved;
    summary["failTier1Full"] = t.tier1Full;
    summary["monotonicViolations"] = t.monotonicViolations;
    summary["missingOutputs"] = gates.missingOutputs;
    summary["visualDiffChecked"] = t.visualCompared;
    summary["visualDiffViolations"] = t.visualViolations;
    summary["visualDiffSkipped"] = t.visualSkipped;
    summary["disallowedVisualSkips"] = gates.disallowedVisualSkips;
    summary["maxSkippedDiffs"] = options.maxSkippedDiffs;
    summary["hardFailures"] = gates.hardFailures;
    summary["gateReasons"] = gates.gateReasons;
    report["summary"] = std::move(summary);
    return report;
}

// Two-space indent; ensure_ascii is off, so non-ASCII text stays raw UTF-8, and the replace
// handler writes U+FFFD for ill-formed UTF-8 in record texts instead of throwing during dump.
std::string serialize_report(const json& report) {
    return report.dump(2, ' ', false, json::error_handler_t::replace);
}

Status write_report(const OracleOptions& options, double elapsed_sec,
                    std::uint64_t discovered_files, const std::vector<CorpusFileResult>& results, const SectionMap& sections,
                    const CorpusGateOutcome& gates, std::ostream& out) {
    // A bare file name has an empty parent, so directory creation is attempted only when the path
    // has a directory part.
    const fs::path parent = options.reportPath.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);  // a failure shows in the write below
    }
    const std::string bytes =
        serialize_report(
        build_report_json(options, elapsed_sec, discovered_files, results, sections, gates));
    // On failure the status is returned unchanged and the confirmation line is not printed.
    auto written = write_file_atomically(options.reportPath, bytes);
    if (!written) return written;
    out << "\nDetailed JSON report written to: " << path_text(options.reportPath) << "\n";
    out.flush();
    return ok_status();
}

}  // namespace tarvik::oracle
