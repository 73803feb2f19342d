// What the back end keeps about the open document beside its snapshots: the
// snapshot last exported (or, until the first export, the one opened), the
// validation profile it was last analysed with, and the document commands
// still running. With it the back end knows on its own whether there are
// changes not yet exported (when the page is gone and cannot be asked), and
// a page that starts again picks up the open document where it was.
//
// It also keeps what the page hands over of its view: the place the user is
// in and the drafts not yet saved, one JSON object that only the page reads
// (it checks it as outside input when it gets it back), apart from the
// names of the drafts the page counts as unsaved: while no page can answer
// a close request, the back end asks before a close would lose them. The
// page's process can be killed at any moment and then hands over nothing
// more, so the page hands its view over while it changes: first a word that
// it is changing, then the view itself a moment later. A page that starts
// again learns from the kept view where the user was, and from `incomplete`
// that a change made in the last moment did not arrive.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/result.h"
#include "workspace/document_context.h"
#include "workspace/snapshot_store.h"

namespace tarvik {

// The page's view as last handed over.
struct KeptView {
    // The newest view the page handed over (a JSON object), if any.
    std::optional<JsonText> view;
    // The page said its view changed after that, and the change never came
    // (the page ended first, or its view was too large to keep).
    bool incomplete = false;
    // The newest view the page handed over was refused as too large.
    bool tooLarge = false;
    // Of the newest view handed over: the snapshot it shows, and the drafts
    // the page counted as unsaved on it ("unsavedDrafts", by the names the
    // page gives them, such as "Alt-Text").
    std::string snapshotId;
    std::vector<std::string> unsavedDrafts;
};

// The longest view kept, in bytes of its compact JSON text.
inline constexpr std::size_t kKeptViewMaxBytes = std::size_t(2) << 20;

class SessionRecord {
public:
    // A document command starts and ends (end_change wakes the waiters).
    void begin_change();
    void end_change();
    // Blocks until no document command runs.
    void wait_until_idle() const;

    // A document was opened as `snapshotId`: it has nothing to export yet.
    // Nothing happens when another snapshot is current by now (a newer open
    // or an edit overtook this one).
    void note_opened(const SnapshotStore& store, const std::string& snapshotId);
    // `snapshotId` was written to a file by an export.
    void note_exported(const std::string& snapshotId);
    // The open document was last analysed with this profile.
    void note_flavour(const std::string& flavour);

    std::optional<std::string> exported_snapshot() const;
    std::string flavour() const;
    bool changes_running() const;

    // The page `pageId` hands over its view, or (`view` empty) says that its
    // view changed and the change follows. The calls run on the command pool
    // in any order: of one page's calls a call whose `seq` is not above the
    // newest taken is dropped. A view above kKeptViewMaxBytes is refused, and
    // the kept view then counts as incomplete. A view comes with its
    // snapshot and unsaved drafts as the page named them.
    Status keep_view(const std::string& pageId, std::uint64_t seq, std::optional<JsonText> view,
                     std::string snapshotId = {}, std::vector<std::string> unsavedDrafts = {});
    KeptView kept_view() const;
    // The drafts the page counted as unsaved in the newest view it handed
    // over, when that view shows `snapshotId`; else none.
    std::vector<std::string> unsaved_drafts_on(const std::string& snapshotId) const;

private:
    mutable std::mutex mu_;
    mutable std::condition_variable idle_;
    std::uint64_t running_ = 0;
    std::optional<std::string> exported_;
    std::string flavour_;
    std::string viewPage_;
    std::uint64_t viewSeq_ = 0;
    KeptView kept_;
};

// True when closing now would lose work of the open document: its current
// snapshot is not the one last exported or opened, or a document command is
// still running (its result would be lost).
bool has_unexported_changes(const SnapshotStore& store, const SessionRecord& record);

// What closing now would lose: changes not yet exported
// (has_unexported_changes), and the drafts the page counted as unsaved in
// the view it last handed over, when that view shows the current snapshot
// (the page's drafts of an earlier one are gone with it).
struct UnsavedWork {
    bool unexported = false;
    std::vector<std::string> drafts;
    bool any() const { return unexported || !drafts.empty(); }
};
UnsavedWork unsaved_work(const SnapshotStore& store, const SessionRecord& record);

// The commands that change the open document (or what was exported of it);
// they count as running changes while they run.
bool is_document_change_command(std::string_view name);
// The profile a command that succeeded with these arguments analysed the
// open document with ("flavour", else the default); nothing for a command
// that does not analyse it.
std::optional<std::string> analysed_flavour(std::string_view command, const nlohmann::json& args);

// The command "keep_view_state": `view` is the page's view (an object), or
// absent while a change of it is under way. A page id is 1 to 64 characters.
Status keep_view_state(SessionRecord& record, const std::string& pageId, std::uint64_t seq,
                       const std::optional<nlohmann::json>& view);

// The open document as a page that starts again needs it, once no document
// command runs any more: {"document": session or null, "flavour": profile,
// "lastExportedSnapshot": id or null, "view": the kept view or null,
// "viewIncomplete": bool, "viewTooLarge": bool}. The document is analysed again with the profile it
// was last analysed with.
Result<JsonText> current_session(DocumentContext& state, SessionRecord& record);

}  // namespace tarvik
