/*
 * Turns the per-file records into the run's hard gates and exit status. evaluate_corpus_gates
 * makes one pass over the records to count each kind of failure, then checks the gates in a fixed
 * order; each gate that fires appends a reason text and adds its weight to hardFailures.
 * preflight_failed reads only the corpus-size and manifest results, so it works on an outcome
 * built from an empty record list. gate_exit_status turns hardFailures and the allow flag into the
 * exit status and the failure line.
 */
#include "oracle/gates.h"

#include <algorithm>
#include <ostream>

namespace tarvik::oracle {

namespace {

// Joins at most `limit` items with ", ", so seven items with limit 5 give the first five and no
// sign that more exist; no items give an empty text.
std::string join(const std::vector<std::string>& items, std::size_t limit) {
    std::string out;
    for (std::size_t k = 0; k < items.size() && k < limit; ++k) {
        if (k) out += ", ";
        out += items[k];
    }
    return out;
}

}  // namespace

CorpusGateOutcome evaluate_corpus_gates(const std::vector<CorpusFileResult>& results,
                                        const TextSet& discovered_rel_paths,
                                        const OracleOptions& options) {
    CorpusGateOutcome g;
    // Takes the larger of the two counts, e.g. 40 records and 42 discovered paths give 42.
    const std::uint64_t discovered =
        std::max<std::uint64_t>(results.size(), discovered_rel_paths.size());
    // A manifest raises the floor: --min-files 10 with a 50-entry manifest requires 50.
    const std::uint64_t required =
        std::max<std::uint64_t>(options.minFilesRequired, options.manifestEntries.size());

    // Entries are matched as exact texts, so the missing list comes out in the set's byte order.
    for (const auto& entry : options.manifestEntries) {
        if (!discovered_rel_paths.count(entry)) g.missingManifestFiles.push_back(entry);
    }

    std::uint64_t analyze_crashes = 0, autofix_crashes = 0, pass_fp = 0, fail_fn = 0,
                  pass_broken = 0, monotonic_bad = 0, visual_bad = 0, missing_outputs = 0,
                  visual_skipped = 0, disallowed_skips = 0;
    // One record can add to several counters, but the verdict counters need analyzeOk, so a file
    // whose analysis failed is counted only as an analysis crash.
    for (const auto& r : results) {
        if (!r.analyzeOk) ++analyze_crashes;
        if (is_autofix_crash(r)) ++autofix_crashes;
        if (r.expected == "pass" && r.analyzeOk && !r.beforeCompliant) ++pass_fp;
        if (r.expected == "fail" && r.analyzeOk && r.beforeCompliant) ++fail_fn;
        if (r.expected == "pass" && r.analyzeOk && r.beforeCompliant && r.autofixOk &&
            !r.afterCompliant)
            ++pass_broken;
        // A fix that raised either the failed-rule or the failed-check count is counted once here.
        if (r.autofixOk && !(r.monotonicChecksOk && r.monotonicRulesOk)) ++monotonic_bad;
        if (r.visualDiffChecked && !r.visualDiffZero) ++visual_bad;
        if (r.autofixOk && !r.outputFileExists) ++missing_outputs;
        // Every skipped comparison counts toward the budget below, including those allowed by
        // --allow-skip-diff; only the others count as disallowed.
        if (r.autofixOk && !r.visualDiffChecked) {
            ++visual_skipped;
            if (!options.allowSkipDiff.count(r.relPath)) ++disallowed_skips;
        }
    }

    // The weight is what the gate adds to hardFailures: the count itself for per-file gates, e.g.
    // 3 analysis crashes and 2 passFP give 5 with two reasons, and 1 for the size and skip-budget
    // gates.
    auto fire = [&](bool when, std::string reason, std::uint64_t weight) {
        if (!when) return;
        g.gateReasons.push_back(std::move(reason));
        g.hardFailures += weight;
    };
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    g.belowMinFiles = discovered < required;
    fire(g.belowMinFiles,
         "discovered " + n(discovered) + " PDF(s), below required --min-files " + n(required), 1);
    fire(!g.missingManifestFiles.empty(),
         "missingManifestFiles=" + n(g.missingManifestFiles.size()) + " (sample: [" +
             join(g.missingManifestFiles, 5) + "])",
         g.missingManifestFiles.size());
    fire(analyze_crashes > 0, "analyzeCrashes=" + n(analyze_crashes), analyze_crashes);
    fire(autofix_crashes > 0, "autofixCrashes=" + n(autofix_crashes), autofix_crashes);
    fire(pass_fp > 0, "passFP=" + n(pass_fp), pass_fp);
    fire(fail_fn > 0, "failFN=" + n(fail_fn), fail_fn);
    fire(pass_broken > 0, "passBroken=" + n(pass_broken), pass_broken);
    fire(monotonic_bad > 0, "monotonicBad=" + n(monotonic_bad), monotonic_bad);
    fire(visual_bad > 0, "visualBad=" + n(visual_bad), visual_bad);
    fire(missing_outputs > 0, "missingOutputs=" + n(missing_outputs), missing_outputs);
    fire(disallowed_skips > 0, "disallowedVisualSkips=" + n(disallowed_skips), disallowed_skips);
    fire(visual_skipped > options.maxSkippedDiffs,
         "visualDiffSkipped=" + n(visual_skipped) + " exceeds --max-skipped-diffs=" +
             n(options.maxSkippedDiffs),
         1);
    g.missingOutputs = missing_outputs;
    g.disallowedVisualSkips = disallowed_skips;
    return g;
}

// Only the two gates that need no records decide here.
bool preflight_failed(const CorpusGateOutcome& preflight) {
    return preflight.belowMinFiles || !preflight.missingManifestFiles.empty();
}

// With allow_failures the status is kExitOk even when gates fired, and nothing is written to
// `err`.
int gate_exit_status(const CorpusGateOutcome& outcome, bool allow_failures, std::ostream& err) {
    if (outcome.hardFailures > 0 && !allow_failures) {
        err << "QA_ORACLE_FAILED: " << outcome.hardFailures << " failure(s) detected ("
            << join(outcome.gateReasons, outcome.gateReasons.size())
            << "). Pass --allow-failures for diagnostic-only exit 0.\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace tarvik::oracle
