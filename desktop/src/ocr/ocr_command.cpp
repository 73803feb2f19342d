#include "ocr/ocr_command.h"

#include "common/task_pool.h"
#include "workspace/edit_commands.h"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace tarvik {

ordered_json serialize_ocr_autotag_result(const OcrAutotagResult& result) {
    const OcrAutotagOutcome& o = result.outcome;
    ordered_json j = ordered_json::object();
    j["session"] = serialize_document_session(result.session);
    j["ocrEngine"] = o.ocrEngine;
    j["detectedLanguage"] = o.detectedLanguage;
    j["detectedLayout"] = o.detectedLayout;
    j["totalLines"] = o.totalLines;
    j["ocrTag"] = ordered_json(o.ocrTag);
    serialize_visual_diff(j, o.visualDiff);
    return j;
}

Result<OcrAutotagResult> run_offline_ocr_and_tag(DocumentContext& state, const EventEmitter& emit,
                                                 const OcrAutotagArgs& args,
                                                 const OcrAutotagWorker& worker) {
    const std::string flavour = flavour_or_default(args.flavour);
    std::optional<OcrAutotagOutcome> outcome;
    auto edited = run_edit_job(
        state, flavour, "ocr",
        [&](const SnapshotToken& snapshot, const fs::path& output) -> Result<EditJobResult> {
            OcrAutotagJob job{emit,          state.engine,  state.renderer,
                              snapshot.path, output,        flavour,
                              args.langHint, args.layoutMode, args.rebuildAll.value_or(false)};
            auto joined = run_blocking([worker, job = std::move(job)]() mutable {
                return worker(std::move(job));
            });
            if (!joined) return err("Auto-Tag / Offline OCR worker failed: " + joined.error());
            Result<OcrAutotagOutcome>& made = *joined;
            if (!made) return err(made.error());
            outcome = std::move(*made);
            return EditJobResult{outcome->ocrTag, outcome->visualDiff};
        });
    if (!edited) return err(edited.error());
    return OcrAutotagResult{std::move(edited->session), std::move(*outcome)};
}

}  // namespace tarvik
