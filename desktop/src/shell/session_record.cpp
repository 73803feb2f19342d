/*
 * SessionRecord keeps, under one mutex, a count of running document commands, the snapshot last
 * exported or opened, the last analysis profile and the page's kept view. begin_change and
 * end_change must come in pairs around each document command; end_change wakes wait_until_idle,
 * which current_session calls before it builds its reply. keep_view_state checks the page's input
 * and pulls the snapshot id and draft names out of the view before keep_view stores them.
 * has_unexported_changes and unsaved_work combine the record with the store's current snapshot to
 * decide what a close would lose.
 */
#include "shell/session_record.h"

#include <algorithm>
#include <array>

#include "workspace/document_session.h"

using nlohmann::ordered_json;

namespace tarvik {

void SessionRecord::begin_change() {
    std::lock_guard<std::mutex> lock(mu_);
    ++running_;
}

void SessionRecord::end_change() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        // An unmatched end leaves the count at zero instead of wrapping the unsigned counter to
        // its maximum.
        if (running_ > 0) --running_;
    }
    // Notified after the lock is released. Waiters recheck `running_ == 0`, so a wake-up while
    // other commands still run sends them back to waiting.
    idle_.notify_all();
}

void SessionRecord::wait_until_idle() const {
    std::unique_lock<std::mutex> lock(mu_);
    idle_.wait(lock, [this] { return running_ == 0; });
}

void SessionRecord::note_opened(const SnapshotStore& store, const std::string& snapshotId) {
    std::lock_guard<std::mutex> lock(mu_);
    // Read under this lock, so that of two opens ending together the one
    // whose snapshot is current is the one noted last.
    if (store.history_state().snapshotId == snapshotId) exported_ = snapshotId;
}

void SessionRecord::note_exported(const std::string& snapshotId) {
    std::lock_guard<std::mutex> lock(mu_);
    exported_ = snapshotId;
}

void SessionRecord::note_flavour(const std::string& flavour) {
    std::lock_guard<std::mutex> lock(mu_);
    flavour_ = flavour;
}

std::optional<std::string> SessionRecord::exported_snapshot() const {
    std::lock_guard<std::mutex> lock(mu_);
    return exported_;
}

std::string SessionRecord::flavour() const {
    std::lock_guard<std::mutex> lock(mu_);
    // An empty flavour means none was ever noted, so the default is reported.
    return flavour_.empty() ? std::string(kDefaultFlavour) : flavour_;
}

bool SessionRecord::changes_running() const {
    std::lock_guard<std::mutex> lock(mu_);
    return running_ > 0;
}

Status SessionRecord::keep_view(const std::string& pageId, std::uint64_t seq, std::optional<JsonText> view,
                                std::string snapshotId, std::vector<std::string> unsavedDrafts) {
    // The size is measured before the lock is taken, because it reads only the argument.
    const bool tooLarge = view && view->text().size() > kKeptViewMaxBytes;
    std::lock_guard<std::mutex> lock(mu_);
    // Ordering is per page. After page "a" seq 5, a later "a" seq 5 or seq 3 is dropped. A call
    // from page "b" with seq 1 is taken, because the page differs, and it resets the sequence.
    if (pageId == viewPage_ && seq <= viewSeq_) return ok_status();  // overtaken by a newer call
    viewPage_ = pageId;
    viewSeq_ = seq;
    // The previously kept view, its snapshot and its drafts stay as they were. Only the flags
    // change, so a restarted page still gets the last good view.
    if (!view || tooLarge) {
        kept_.incomplete = true;
        if (!tooLarge) return ok_status();
        kept_.tooLarge = true;
        return err("The view is too large to keep (" + std::to_string(view->text().size()) +
                   " bytes; at most " + std::to_string(kKeptViewMaxBytes) + ")");
    }
    // A full replacement clears both `incomplete` and `tooLarge` left by earlier calls.
    kept_ = KeptView{std::move(view), false, false, std::move(snapshotId), std::move(unsavedDrafts)};
    return ok_status();
}

KeptView SessionRecord::kept_view() const {
    std::lock_guard<std::mutex> lock(mu_);
    return kept_;
}

std::vector<std::string> SessionRecord::unsaved_drafts_on(const std::string& snapshotId) const {
    std::lock_guard<std::mutex> lock(mu_);
    // An empty id matches nothing, so a view that named no snapshot never yields drafts, even
    // though its kept snapshotId is also empty.
    if (snapshotId.empty() || kept_.snapshotId != snapshotId) return {};
    return kept_.unsavedDrafts;
}

namespace {

// Of the page's names for its unsaved drafts, as many as a question can show.
constexpr std::size_t kUnsavedDraftsMax = 8;
constexpr std::size_t kDraftNameMax = 64;

// The snapshot a view shows and the names of its unsaved drafts; a member
// that is not what the page writes counts as none (it is outside input).
std::pair<std::string, std::vector<std::string>> drafts_of_view(const nlohmann::json& view) {
    std::string snapshotId;
    std::vector<std::string> names;
    auto snapshot = view.find("snapshotId");
    if (snapshot != view.end() && snapshot->is_string()) snapshotId = snapshot->get<std::string>();
    auto list = view.find("unsavedDrafts");
    if (list == view.end() || !list->is_array()) return {snapshotId, names};
    for (const auto& name : *list) {
        // The cap counts only names actually taken; non-strings, empty names and names over 64
        // bytes are skipped without using a slot.
        if (names.size() == kUnsavedDraftsMax) break;
        if (!name.is_string()) continue;
        const auto& text = name.get_ref<const std::string&>();
        if (!text.empty() && text.size() <= kDraftNameMax) names.push_back(text);
    }
    return {snapshotId, names};
}

}  // namespace

Status keep_view_state(SessionRecord& record, const std::string& pageId, std::uint64_t seq,
                       const std::optional<nlohmann::json>& view) {
    // Checked before the record is touched, so a refused call changes no sequence number.
    if (pageId.empty() || pageId.size() > 64) return err("A page id is 1 to 64 characters long");
    if (view && !view->is_object()) return err("The view to keep is not a JSON object");
    // No view is the "a change follows" marker: keep_view only marks the kept view incomplete.
    if (!view) return record.keep_view(pageId, seq, std::nullopt);
    auto [snapshotId, unsaved] = drafts_of_view(*view);
    return record.keep_view(pageId, seq, JsonText::of(*view), std::move(snapshotId), std::move(unsaved));
}

bool has_unexported_changes(const SnapshotStore& store, const SessionRecord& record) {
    // A running command counts as unexported work even when the snapshot ids agree.
    if (record.changes_running()) return true;
    const std::string current = store.history_state().snapshotId;
    // With no document open (empty id) nothing is lost. An optional with no value never equals an
    // id, so a document whose open was never noted counts as unexported.
    return !current.empty() && record.exported_snapshot() != current;
}

UnsavedWork unsaved_work(const SnapshotStore& store, const SessionRecord& record) {
    return {has_unexported_changes(store, record), record.unsaved_drafts_on(store.history_state().snapshotId)};
}

bool is_document_change_command(std::string_view name) {
    static constexpr std::array<std::string_view, 17> names = {
        "open_document",        "create_sample_document", "mark_node_as_artifact", "mark_nodes_as_artifact",
        "mark_untagged_as_artifact", "change_node_tag",   "run_autofix",           "run_offline_ocr_and_tag",
        "reorder_nodes",        "update_table_cells",     "unwrap_layout_table",   "update_figures",
        "update_form_fields",   "update_metadata",        "undo_edit",             "redo_edit",
        "export_pdf",
    };
    return std::find(names.begin(), names.end(), name) != names.end();
}

// export_pdf is a change command but does not analyse, so it is excluded. revalidate is not a
// change command but does analyse, so it is included.
std::optional<std::string> analysed_flavour(std::string_view command, const nlohmann::json& args) {
    if (command == "export_pdf" || (command != "revalidate" && !is_document_change_command(command))) {
        return std::nullopt;
    }
    if (args.is_object()) {
        auto it = args.find("flavour");
        if (it != args.end() && it->is_string()) return it->get<std::string>();
    }
    // Arguments that are not an object, or that lack a string "flavour", fall back to the default
    // profile.
    return std::string(kDefaultFlavour);
}

Result<JsonText> current_session(DocumentContext& state, SessionRecord& record) {
    // A change still running (the page went away during an automatic fix)
    // is part of the document the page must show.
    record.wait_until_idle();
    const std::string flavour = record.flavour();
    JsonObjectWriter out;
    // The kept view is read when the reply is finished, after any reanalysis, so it is the newest
    // one handed over by then.
    const auto viewOf = [&record](JsonObjectWriter& w) {
        const KeptView kept = record.kept_view();
        return w.add("view", kept.view ? *kept.view : JsonText())
            .add("viewIncomplete", ordered_json(kept.incomplete))
            .add("viewTooLarge", ordered_json(kept.tooLarge))
            .finish();
    };
    // With nothing open, no analysis runs, and lastExportedSnapshot is null whatever the record
    // holds.
    if (state.snapshots.history_state().snapshotId.empty()) {
        out.add("document", ordered_json(nullptr))
            .add("flavour", ordered_json(flavour))
            .add("lastExportedSnapshot", ordered_json(nullptr));
        return viewOf(out);
    }
    // The document is analysed again with the recorded profile. If that fails, the error is
    // returned and no view is sent.
    auto session = reanalyze_current(state, flavour);
    if (!session) return err(session.error());
    const auto exported = record.exported_snapshot();
    out.add("document", serialize_document_session(*session))
        .add("flavour", ordered_json(flavour))
        .add("lastExportedSnapshot", exported ? ordered_json(*exported) : ordered_json(nullptr));
    return viewOf(out);
}

}  // namespace tarvik
