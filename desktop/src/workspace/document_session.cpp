#include "workspace/document_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/display_name.h"
#include "common/paths.h"
#include "common/utf8_text.h"
#include "engine/engine_bridge.h"
#include "engine/engine_results.h"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace tarvik {

JsonText serialize_document_session(const DocumentSession& s) {
    JsonObjectWriter j;
    j.add("displayName", s.displayName)
        .add("originalPath", s.originalPath)
        .add("analysis", s.analysis.json_text())
        .add("canUndo", s.canUndo)
        .add("canRedo", s.canRedo)
        .add("revision", s.revision)
        .add("snapshotId", s.snapshotId);
    if (s.editSummary) j.add("editSummary", ordered_json(*s.editSummary));
    return j.finish();
}

std::string flavour_or_default(const std::optional<std::string>& flavour) {
    return flavour ? *flavour : std::string(kDefaultFlavour);
}

std::string display_name_for(const fs::path& path) {
    fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return "Document.pdf";
    return display_name(name);
}

Result<DocumentSession> open_and_analyze(EngineBridge& engine, SnapshotStore& store,
                                         const std::string& path, const std::string& flavour) {
    // Taken first: this open supersedes every open begun earlier, even when
    // it fails later.
    std::uint64_t token = store.take_open_token();
    fs::path src = strip_verbatim_prefix(path_from_string(path));
    auto copy = store.copy_into_session(src);
    if (!copy) return err(copy.error());
    json params = {{"flavour", flavour}, {"path", path_to_string(*copy)}};
    auto analysis = send_engine_request_text(engine, "analyze", std::move(params));
    if (!analysis) {
        std::error_code ec;
        fs::remove(*copy, ec);
        // The engine read the working copy; the user knows the file by the
        // path they opened, and reads it as the desktop shows file names.
        return err(replace_all(analysis.error(), path_to_string(*copy), shown_name(src)));
    }
    auto id = store.reset_session(token, src, *copy);
    if (!id) return err(id.error());
    if (auto pages = analysis_page_count(*analysis)) store.note_engine_pages(*id, *pages);
    SharedAnalysis shared(std::move(*analysis));
    store.keep_analysis(*id, flavour, shared);
    DocumentSession s;
    s.displayName = display_name_for(src);
    s.originalPath = path_to_string(src);
    s.analysis = std::move(shared);
    s.canUndo = false;
    s.canRedo = false;
    s.revision = 0;
    s.snapshotId = std::move(*id);
    return s;
}

namespace {

// The session of the open document at history `h` with `analysis`; the
// names come from the file the user opened (else `fallbackName`).
DocumentSession session_at(const SnapshotStore& store, const fs::path& fallbackName, const HistoryState& h,
                           SharedAnalysis analysis) {
    fs::path namePath = store.original_path().value_or(fallbackName);
    DocumentSession s;
    s.displayName = display_name_for(namePath);
    s.originalPath = path_to_string(namePath);
    s.analysis = std::move(analysis);
    s.canUndo = h.canUndo;
    s.canRedo = h.canRedo;
    s.revision = h.cursor;
    s.snapshotId = h.snapshotId;
    return s;
}

}  // namespace

Result<DocumentSession> reanalyze_current(DocumentContext& state, const std::string& flavour) {
    auto token = state.snapshots.current_snapshot();
    if (!token) return err(token.error());
    json params = {{"flavour", flavour}, {"path", path_to_string(token->path)}};
    auto analysis = send_engine_request_text(*state.engine, "analyze", std::move(params));
    if (!analysis) return err(analysis.error());
    if (auto pages = analysis_page_count(*analysis)) state.snapshots.note_engine_pages(token->id, *pages);
    // Kept by the snapshot the engine read, whatever is current by now.
    SharedAnalysis shared(std::move(*analysis));
    state.snapshots.keep_analysis(token->id, flavour, shared);
    return session_at(state.snapshots, token->path, state.snapshots.history_state(), std::move(shared));
}

namespace {

// After undo or redo: the analysis the session made of the snapshot it
// returned to under this profile, else a new one. No engine request, when
// kept: the engine reads every request's file by its path (and keeps a
// document it read only for a request naming that same file, unchanged), so
// the next edit starts from this snapshot whatever the engine read last.
Result<DocumentSession> current_with_kept_analysis(DocumentContext& state, const SnapshotMove& moved,
                                                   const std::string& flavour) {
    if (auto kept = state.snapshots.kept_analysis(moved.history.snapshotId, flavour)) {
        state.snapshots.want_engine_warmup(moved.history.snapshotId, flavour,
                                           state.engine->next_request_id());
        return session_at(state.snapshots, moved.path, moved.history, *kept);
    }
    return reanalyze_current(state, flavour);
}

}  // namespace

bool warm_engine(DocumentContext& state, const EngineWarmup& warmup) {
    json params = {{"flavour", warmup.flavour}, {"path", path_to_string(warmup.path)}};
    auto analysis = send_engine_request_text_if(
        *state.engine, "analyze", std::move(params), [&](std::uint64_t nextRequest) {
            return nextRequest == warmup.nextRequest && state.snapshots.moves() == warmup.moves;
        });
    if (!analysis) return false;
    if (*analysis) {
        if (auto pages = analysis_page_count(**analysis)) state.snapshots.note_engine_pages(warmup.snapshotId, *pages);
        state.snapshots.keep_analysis(warmup.snapshotId, warmup.flavour, SharedAnalysis(std::move(**analysis)));
    }
    return true;
}

Result<json> engine_ping(DocumentContext& state) {
    return send_engine_request(*state.engine, "ping", json::object());
}

Result<DocumentSession> open_document(DocumentContext& state, const std::string& path,
                                      const std::optional<std::string>& flavour) {
    return open_and_analyze(*state.engine, state.snapshots, path, flavour_or_default(flavour));
}

namespace {

// Creates `dir` private to this user, or accepts it when it is already a real
// folder (not a link) owned by this user; its mode is then set to 0700.
Result<fs::path> ensure_private_dir(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return err("Failed creating sample folder " + shown_name(dir) + ": " +
                   os_error_text(errno));
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        return err("Failed creating sample folder " + shown_name(dir) + ": " +
                   os_error_text(errno));
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return err("Failed creating sample folder " + shown_name(dir) +
                   ": it exists and is not a private folder of this user");
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
        return err("Failed creating sample folder " + shown_name(dir) + ": " +
                   os_error_text(errno));
    }
    return dir;
}

}  // namespace

Result<fs::path> sample_document_dir() {
    fs::path base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else if (home && *home && fs::path(home).is_absolute()) {
        base = fs::path(home) / ".cache";
    }
    if (!base.empty()) {
        std::error_code ec;
        fs::create_directories(base, ec);
        if (!ec) return ensure_private_dir(base / "tarvik");
    }
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) return err("Failed creating sample folder: " + ec.message());
    return ensure_private_dir(strip_verbatim_prefix(tmp) /
                              ("tarvik-" + std::to_string(::getuid())));
}

Result<DocumentSession> create_sample_document(DocumentContext& state,
                                               const std::optional<std::string>& flavour) {
    auto dir = sample_document_dir();
    if (!dir) return err(dir.error());
    fs::path sample = *dir / kSampleFileName;
    auto made = send_engine_request(*state.engine, "createSamplePdf",
                                    json{{"outputPath", path_to_string(sample)}});
    if (!made) return err(made.error());
    return open_and_analyze(*state.engine, state.snapshots, path_to_string(sample),
                            flavour_or_default(flavour));
}

Result<DocumentSession> revalidate(DocumentContext& state, const std::string& flavour) {
    return reanalyze_current(state, flavour);
}

Result<DocumentSession> undo_edit(DocumentContext& state, const std::optional<std::string>& flavour) {
    const std::string profile = flavour_or_default(flavour);
    // Before the cursor moves: a refused call leaves the history as it was.
    if (auto known = check_flavour(profile); !known) return err(known.error());
    auto moved = state.snapshots.undo_snapshot();
    if (!moved) return err(moved.error());
    return current_with_kept_analysis(state, *moved, profile);
}

Result<DocumentSession> redo_edit(DocumentContext& state, const std::optional<std::string>& flavour) {
    const std::string profile = flavour_or_default(flavour);
    // Before the cursor moves: a refused call leaves the history as it was.
    if (auto known = check_flavour(profile); !known) return err(known.error());
    auto moved = state.snapshots.redo_snapshot();
    if (!moved) return err(moved.error());
    return current_with_kept_analysis(state, *moved, profile);
}

Result<std::string> export_pdf(DocumentContext& state, const std::string& destPath) {
    return state.snapshots.export_current(path_from_string(destPath));
}

}  // namespace tarvik
