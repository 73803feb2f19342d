/*
 * Runs the auto-tag command as an edit job and turns its result into JSON. run_edit_job supplies a
 * snapshot path and an output path to the callback. The callback builds the job, runs the worker
 * on the blocking pool and returns the tagging reply and the diff. The full outcome is kept aside
 * in an optional so that the result can pair it with the session the edit job returns.
 */
#include "ocr/ocr_command.h"

#include "common/task_pool.h"
#include "workspace/edit_commands.h"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace tarvik {

JsonText serialize_ocr_autotag_result(const OcrAutotagResult& result) {
    const OcrAutotagOutcome& o = result.outcome;
    return JsonObjectWriter()
        .add("session", serialize_document_session(result.session))
        .add("ocrEngine", o.ocrEngine)
        .add("detectedLanguage", o.detectedLanguage)
        .add("detectedLayout", o.detectedLayout)
        .add("totalLines", o.totalLines)
        .add("ocrTag", ordered_json(o.ocrTag))
        .add("visualDiff", serialize_visual_diff(o.visualDiff))
        .finish();
}

Result<OcrAutotagResult> run_offline_ocr_and_tag(DocumentContext& state, const EventEmitter& emit,
                                                 const OcrAutotagArgs& args,
                                                 const OcrAutotagWorker& worker) {
    // The same flavour goes to run_edit_job and into the job, so both work under one profile.
    const std::string flavour = flavour_or_default(args.flavour);
    std::optional<OcrAutotagOutcome> outcome;
    auto edited = run_edit_job(
        state, flavour, "ocr",
        [&](const SnapshotToken& snapshot, const fs::path& output) -> Result<EditJobResult> {
            OcrAutotagJob job{emit,          state.engine,  state.renderer,
                              snapshot.path, output,        flavour,
                              args.langHint, args.layoutMode, args.rebuildAll.value_or(false)};
            // The job is moved into the closure, and mutable lets the closure move it on to the
            // worker. The worker is copied in by value.
            auto joined = run_blocking([worker, job = std::move(job)]() mutable {
                return worker(std::move(job));
            });
            // Here the pool task itself failed. A failure inside the job is passed on below with
            // its own text, without this prefix.
            if (!joined) return err("Auto-Tag / Offline OCR worker failed: " + joined.error());
            Result<OcrAutotagOutcome>& made = *joined;
            if (!made) return err(made.error());
            outcome = std::move(*made);
            // The reply and diff are copied for the edit job, and outcome keeps its own copies for
            // the returned result.
            return EditJobResult{outcome->ocrTag, outcome->visualDiff};
        });
    if (!edited) return err(edited.error());
    return OcrAutotagResult{std::move(edited->session), std::move(*outcome)};
}

}  // namespace tarvik
