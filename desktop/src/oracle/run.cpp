/*
 * Drives one oracle run: parse the arguments, check the corpus directory and manifest, discover
 * the PDFs, run the engine, then print the summary, write the report and compute the exit status.
 * Each early check returns its own exit code before any engine process starts. Gates are evaluated
 * twice: first with no results as a preflight that decides whether the engine runs at all, then
 * with the real results to decide the exit status.
 */
#include "oracle/run.h"

#include <chrono>
#include <ostream>

#include "oracle/engine_run.h"
#include "oracle/gates.h"
#include "oracle/options.h"
#include "oracle/report.h"

namespace tarvik::oracle {

int run_qa_oracle(const std::vector<std::string>& args, const std::filesystem::path& root,
                  std::ostream& out, std::ostream& err) {
    auto parsed = parse_oracle_args(args, root);
    // Bad arguments or a bad manifest exit with kExitUsage; a bad corpus directory exits with
    // kExitFailed.
    if (!parsed) {
        err << parsed.error() << std::flush;
        return kExitUsage;
    }
    OracleOptions options = std::move(*parsed);
    if (auto corpus = check_corpus_dir(options); !corpus) {
        err << corpus.error() << std::flush;
        return kExitFailed;
    }
    if (auto manifest = load_manifest(options, root, out); !manifest) {
        err << manifest.error() << std::flush;
        return kExitUsage;
    }

    std::vector<std::filesystem::path> list;
    collect_corpus_pdfs(options.corpusDir, list);
    out << "Discovered " << list.size() << " PDF test files.\n" << std::flush;
    TextSet discovered;
    // The relative paths let the gates compare discovery against the manifest whether or not the
    // engine runs.
    for (const auto& p : list) discovered.insert(rel_path_of(options.corpusDir, p));

    const CorpusGateOutcome preflight = evaluate_corpus_gates({}, discovered, options);

    // Timing starts after discovery, so elapsed measures the engine run alone.
    const auto started = std::chrono::steady_clock::now();
    std::vector<CorpusFileResult> results;
    SectionMap sections;
    // The engine is skipped for an empty corpus, and also when the preflight gates already fail
    // unless allowFailures is set; the summary and the report are still produced, with zero
    // records.
    if (!list.empty() && (!preflight_failed(preflight) || options.allowFailures)) {
        EngineRunOutcome run = run_engine_over_corpus(options, list, sections, out);
        if (run.fatal) {
            // out is flushed first so buffered progress appears before the fatal message on err.
            out.flush();
            err << format_fatal(*run.fatal) << std::flush;
            return kExitFatal;
        }
        results = std::move(run.results);
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    print_console_summary(out, results, sections, elapsed);
    // Recomputed with the real results; the preflight outcome served only to decide whether to
    // run.
    const CorpusGateOutcome gates = evaluate_corpus_gates(results, discovered, options);
    if (auto written = write_report(options, elapsed, list.size(), results, sections, gates, out);
        !written) {
        err << "Failed to write JSON report: " << written.error() << "\n" << std::flush;
        return kExitFatal;
    }
    return gate_exit_status(gates, options.allowFailures, err);
}

}  // namespace tarvik::oracle
