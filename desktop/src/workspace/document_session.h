// The open document as the user interface sees it (DocumentSession), the two
// bodies every document command ends in (open_and_analyze for a new document,
// reanalyze_current for the current snapshot again) and the document
// commands: open, sample, revalidate, undo, redo, export and engine ping.
// Undo and redo answer from the analyses the snapshot store keeps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/result.h"
#include "workspace/analysis_cache.h"
#include "workspace/document_context.h"

namespace tarvik {

inline constexpr const char* kDefaultFlavour = "ua1";

struct DocumentSession {
    std::string displayName;
    std::string originalPath;
    // The engine's "analyze" result as the engine wrote it: passed on to the
    // user interface without being read (analysis_page_count reads the one
    // member the back end needs), and shared with the analyses kept.
    SharedAnalysis analysis;
    bool canUndo = false;
    bool canRedo = false;
    std::uint64_t revision = 0;
    std::string snapshotId;
    // Set only by the commands that report what the engine changed.
    std::optional<nlohmann::json> editSummary;
};

// Members in declaration order; "editSummary" only when present. The
// analysis goes in as its text.
JsonText serialize_document_session(const DocumentSession& session);

// The flavour a command uses: the given one, else "ua1".
std::string flavour_or_default(const std::optional<std::string>& flavour);

// Last component of the path as text a person reads (display_name), or
// "Document.pdf" when it has none.
std::string display_name_for(const std::filesystem::path& path);

// Both send the engine an "analyze" request, record its page count with the
// snapshot analysed and keep the analysis there for undo and redo
// (SnapshotStore::keep_analysis).
Result<DocumentSession> open_and_analyze(EngineBridge& engine, SnapshotStore& store,
                                         const std::string& path, const std::string& flavour);
Result<DocumentSession> reanalyze_current(DocumentContext& state, const std::string& flavour);

// Commands.
Result<nlohmann::json> engine_ping(DocumentContext& state);
Result<DocumentSession> open_document(DocumentContext& state, const std::string& path,
                                      const std::optional<std::string>& flavour);
Result<DocumentSession> create_sample_document(DocumentContext& state,
                                               const std::optional<std::string>& flavour);
// An explicit request to analyse the current snapshot again: never answered
// from a kept analysis (its new analysis replaces the one kept).
Result<DocumentSession> revalidate(DocumentContext& state, const std::string& flavour);
// Move through the history and answer with the analysis kept of the
// snapshot moved to under that profile; only when none is kept (another
// profile, or dropped by the budget) is it analysed.
Result<DocumentSession> undo_edit(DocumentContext& state, const std::optional<std::string>& flavour);
Result<DocumentSession> redo_edit(DocumentContext& state, const std::optional<std::string>& flavour);
Result<std::string> export_pdf(DocumentContext& state, const std::string& destPath);

// An undo or redo answered from a kept analysis wants the engine to read the
// snapshot it made current (SnapshotStore::take_engine_warmup), so that an
// edit made after it does not pay for that read. warm_engine sends that
// analysis only while nothing moved in the history and no other engine
// request went out since (decided under the engine lock), and keeps it like
// any other; it answers whether the request went out.
bool warm_engine(DocumentContext& state, const EngineWarmup& warmup);

// The private per-user folder that holds the sample document
// ($XDG_CACHE_HOME/tarvik, else ~/.cache/tarvik, else a folder of this user's
// own under the temporary folder), created 0700 when missing.
Result<std::filesystem::path> sample_document_dir();
inline constexpr const char* kSampleFileName = "Syllabus_Fall2026_Sample.pdf";

}  // namespace tarvik
