// What the back end keeps about the open document beside its snapshots: the
// snapshot last exported (or, until the first export, the one opened), the
// validation profile it was last analysed with, and the document commands
// still running. With it the back end knows on its own whether there are
// changes not yet exported (when the page is gone and cannot be asked), and
// a page that starts again picks up the open document where it was.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/result.h"
#include "workspace/document_context.h"
#include "workspace/snapshot_store.h"

namespace tarvik {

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

private:
    mutable std::mutex mu_;
    mutable std::condition_variable idle_;
    std::uint64_t running_ = 0;
    std::optional<std::string> exported_;
    std::string flavour_;
};

// True when closing now would lose work of the open document: its current
// snapshot is not the one last exported or opened, or a document command is
// still running (its result would be lost).
bool has_unexported_changes(const SnapshotStore& store, const SessionRecord& record);

// The commands that change the open document (or what was exported of it);
// they count as running changes while they run.
bool is_document_change_command(std::string_view name);
// The profile a command that succeeded with these arguments analysed the
// open document with ("flavour", else the default); nothing for a command
// that does not analyse it.
std::optional<std::string> analysed_flavour(std::string_view command, const nlohmann::json& args);

// The open document as a page that starts again needs it, once no document
// command runs any more: {"document": session or null, "flavour": profile,
// "lastExportedSnapshot": id or null}. The document is analysed again with
// the profile it was last analysed with.
Result<JsonText> current_session(DocumentContext& state, SessionRecord& record);

}  // namespace tarvik
