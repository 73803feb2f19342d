#include "batch/batch_autofix.h"

#include "batch/analysis_rows.h"
#include "batch/batch_outputs.h"
#include "batch/triage.h"
#include "common/display_name.h"
#include "common/language_tag.h"
#include "common/paths.h"
#include "common/task_pool.h"
#include "common/utf8_text.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tarvik {

namespace {

// A row that passes and has no after verdict yet gets the pass values.
void mark_passed(BatchFileSummary& row) {
    if (!effectively_compliant(row) || row.afterCompliant) return;
    row.afterCompliant = true;
    row.afterFailedRules = 0;
    row.afterFailedChecks = 0;
    row.visualDiffZero = true;
    row.visualDiffChangedPixels = 0;
    row.triageTier = "pass";
    row.effortScore = 0;
}

// What the engine says it did: one "[{code}] {title}" per action. A copy
// that the engine left as it was (no action) says so with the engine's own
// warnings, "[NO_CHANGE] {warning}": "Nothing was changed.", an encrypted
// file, nothing that can be fixed, repairs that were discarded.
std::vector<std::string> fix_notes(const json& reply) {
    std::vector<std::string> notes;
    const json* actions = json_member(reply, "actionsApplied");
    if (actions && actions->is_array()) {
        for (const auto& a : *actions) notes.push_back("[" + json_text(a, "code") + "] " + json_text(a, "title"));
    }
    if (!notes.empty()) return notes;
    const json* warnings = json_member(reply, "warnings");
    if (warnings && warnings->is_array()) {
        for (const auto& w : *warnings) {
            if (w.is_string()) notes.push_back("[NO_CHANGE] " + w.get<std::string>());
        }
    }
    return notes;
}

// What the engine says the copy it wrote holds ("output": title, language,
// PDF/UA part, tagged), each where the reply gives it in its form; the row
// then describes its fixed copy. A reply without it (an unchanged copy, the
// input itself) leaves the row as it is.
void describe_written_copy(BatchFileSummary& row, const json& reply) {
    const json* output = json_member(reply, "output");
    if (!output || !output->is_object()) return;
    for (auto [key, field] : {std::pair{"title", &row.title}, std::pair{"language", &row.language},
                              std::pair{"pdfUaPart", &row.pdfUaPart}}) {
        const json* v = json_member(*output, key);
        if (v && v->is_string()) *field = v->get<std::string>();
    }
    if (auto tagged = json_flag(*output, "hasStructTree")) row.hasStructTree = *tagged;
}

// One failing row: engine, check, save, row update.
void fix_row(BatchFileSummary& row, ReservedPathSet& reserved, const fs::path& outputDir,
             const std::string& flavour, const std::string& targetPart, EngineBridge& engine,
             const PdfiumRenderer& renderer) {
    const auto target = prepare_target_folder(row, outputDir);
    if (!target) return;
    HeldTemporary temp(batch_temp_output(*target, "autofix"));
    // The title of a document without one comes from its name as the user sees it.
    json options = {{"language", autofix_language(row.language)},
                    {"sourceFileName", display_name(path_from_string(row.filePath).filename())},
                    {"targetPart", targetPart}};
    auto reply = request_output(row, engine, "autofix",
                                json{{"flavour", flavour},
                                     {"inputPath", row.filePath},
                                     {"options", std::move(options)},
                                     {"outputPath", path_to_string(temp.path())}},
                                temp);
    if (!reply) return;
    auto output = check_and_save_output(row, path_from_string(row.filePath), temp.path(), *target, "Batch Auto-Fix",
                                        "_PDFUA_Fixed", renderer, reserved);
    if (!output) return;
    set_after_counts(row, *reply, false);
    describe_written_copy(row, *reply);
    Triage t = classify_triage(*row.afterCompliant, row.isLikelyScanned, row.hasStructTree,
                               *row.afterFailedChecks, 0, false);
    row.triageTier = std::move(t.tier);
    row.effortScore = t.effortScore;
    row.actionsApplied = fix_notes(*reply);
    record_saved_output(row, *output);
}

}  // namespace

Result<BatchScanReport> run_batch_autofix(BatchScanReport report, const fs::path& outputDir,
                                          EngineBridge& engine, const PdfiumRenderer& renderer,
                                          const BatchCancelFlag& cancel, const EventEmitter& emit) {
    const std::string flavour = report.flavour;
    const std::string targetPart = target_part_for_flavour(flavour);
    RewriteJob job;
    job.job = "autofix";
    job.eligible = [](const BatchFileSummary& row) { return !row.error && !effectively_compliant(row); };
    job.passOver = [](BatchFileSummary& row) {
        if (!row.error) mark_passed(row);
    };
    job.process = [&](BatchFileSummary& row, ReservedPathSet& reserved) {
        fix_row(row, reserved, outputDir, flavour, targetPart, engine, renderer);
    };
    return run_rewrite_job(std::move(report), outputDir, job, cancel, emit);
}

Result<BatchScanReport> batch_autofix_folder(const BatchServices& services, BatchScanReport report,
                                             const std::string& outputDir) {
    const fs::path out = strip_verbatim_prefix(path_from_string(outputDir));
    services.cancel->store(false, std::memory_order_relaxed);
    auto joined = run_blocking([s = services, r = std::move(report), out]() mutable {
        return run_batch_autofix(std::move(r), out, *s.engine, *s.renderer, *s.cancel, s.emit);
    });
    if (!joined) return err("Batch Auto-Fix worker failed: " + joined.error());
    return std::move(*joined);
}

}  // namespace tarvik
