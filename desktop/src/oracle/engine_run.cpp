#include "oracle/engine_run.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <ostream>
#include <system_error>

#include <sys/stat.h>

#include "engine/engine_bridge.h"
#include "engine/engine_results.h"
#include "render/pdfium_renderer.h"
#include "common/work_folder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tarvik::oracle {

std::string format_fatal(const FatalStop& stop) {
    std::string text = "qa_oracle: fatal error: ";
    if (!stop.message.empty()) text += stop.message + ": ";
    return text + stop.error + "\n";
}

namespace {

std::string text_or_question_mark(const json& result, const char* key) {
    if (result.is_object()) {
        auto it = result.find(key);
        if (it != result.end() && it->is_string()) return it->get<std::string>();
    }
    return "?";
}

// Sends one request; an exception on the way is recorded like an error reply.
Result<json> request(EngineBridge& bridge, const std::string& method, json params) {
    try {
        return send_engine_request(bridge, method, std::move(params));
    } catch (const std::exception& e) {
        return err(e.what());
    }
}

// A new private folder "tarvik-corpus-<uuid>" in the system's temporary
// folder, owned by this run; it must not exist yet.
Result<WorkFolder> make_temp_folder() {
    auto base = system_temp_dir();
    if (!base) return err(base.error());
    return WorkFolder::create(*base, "tarvik-corpus-");
}

void evaluate_file(EngineBridge& bridge, const PdfiumRenderer& renderer,
                   const OracleOptions& options, const std::string& part, const fs::path& temp,
                   std::size_t index, const fs::path& input, CorpusFileResult& r) {
    // The engine gets the path text that keeps every byte of the name.
    const std::string input_text = tarvik::path_to_string(input);
    auto analysis = request(bridge, "analyze",
                            json{{"flavour", options.flavour}, {"path", input_text}});
    if (!analysis) {
        r.analyzeError = analysis.error();
        return;
    }
    apply_analyze_result(r, *analysis);

    const fs::path output = temp / ("out_" + std::to_string(index) + ".pdf");
    auto fix = request(bridge, "autofix",
                       json{{"flavour", options.flavour},
                            {"inputPath", input_text},
                            {"options", json{{"targetPart", part}}},
                            {"outputPath", tarvik::path_to_string(output)}});
    if (!fix) {
        apply_autofix_error(r, fix.error());
        return;
    }
    apply_autofix_result(r, *fix);

    std::error_code ec;
    (void)fs::status(output, ec);
    if (ec) {
        r.visualDiffError = kMissingOutputError;
        return;
    }
    r.outputFileExists = true;
    try {
        auto diff = compute_visual_diff(renderer, input, output, VisualDiffOptions{analysis_page_count(*analysis)});
        // A comparison of fewer pages than the engine counts checked only
        // part of the document: it counts as not done.
        if (diff) {
            if (auto missing = pages_left_out(*diff, analysis_page_count(*analysis))) diff = err(*missing);
        }
        if (diff) {
            r.visualDiffChecked = true;
            r.visualDiffZero = diff->zeroPixelDiff;
            r.visualDiffChangedPixels = diff->totalChangedPixels;
        } else {
            r.visualDiffError = diff.error();
        }
    } catch (const std::exception& e) {
        r.visualDiffError = e.what();
    }
    fs::remove(output, ec);
}

}  // namespace

EngineRunOutcome run_engine_over_corpus(const OracleOptions& options,
                                        const std::vector<fs::path>& list, SectionMap& sections,
                                        std::ostream& out) {
    EngineRunOutcome outcome;
    auto jar = locate_engine_jar(std::nullopt);
    if (!jar) {
        outcome.fatal = FatalStop{"tarvik-engine-all.jar not found", jar.error()};
        return outcome;
    }
    auto pdfium = locate_pdfium_dir(std::nullopt);
    if (!pdfium) {
        outcome.fatal = FatalStop{"PDFium library not found", pdfium.error()};
        return outcome;
    }
    // Declared in this order so that the renderer is released before the
    // bridge, whose release stops the engine process.
    std::shared_ptr<EngineBridge> bridge = new_engine_bridge(*jar);
    PdfiumRendererPtr renderer = new_pdfium_renderer(*pdfium);

    auto ping = request(*bridge, "ping", json::object());
    if (!ping) {
        outcome.fatal = FatalStop{"Engine daemon ping failed", ping.error()};
        return outcome;
    }
    // The engine validates with its own rule set: its "rules" member names it.
    out << "Tarvik Corpus QA Oracle \xE2\x80\x94 Engine: " << text_or_question_mark(*ping, "engine")
        << " (Rules " << text_or_question_mark(*ping, "rules") << ", PDFBox "
        << text_or_question_mark(*ping, "pdfbox") << ") | Flavour: " << options.flavour
        << " | Corpus: " << path_text(options.corpusDir) << "\n";
    out.flush();

    auto temp = make_temp_folder();
    if (!temp) {
        outcome.fatal = FatalStop{"", temp.error()};
        return outcome;
    }
    const std::string part = target_part(options.flavour);

    outcome.results.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        CorpusFileResult r = start_record(options.corpusDir, list[i]);
        evaluate_file(*bridge, *renderer, options, part, temp->path(), i, list[i], r);
        count_into_section(sections, r);
        outcome.results.push_back(std::move(r));
    }

    temp->remove();
    renderer.reset();
    bridge.reset();
    return outcome;
}

}  // namespace tarvik::oracle
