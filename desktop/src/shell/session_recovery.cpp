/*
 * Mirrors the open document's undo history into a JSON journal in its session folder while that
 * history holds unexported changes, and deletes the journal once it does not.
 * read_recovery_journal accepts a journal only if every entry names a 32-hex id and a regular file
 * directly in that folder, the cursor is inside the list, and the current snapshot is not the
 * exported one. take_recoverable_session picks, among abandoned folders, the one whose journal was
 * written last. recover_session puts that folder's snapshots into the store's own folder, restores
 * history, export and profile, journals them anew, and then removes the old folder.
 */
#include "shell/session_recovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_limits.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "workspace/document_session.h"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace tarvik {

namespace {

constexpr const char* kSessionPrefix = "tarvik-session-";

// Exactly 32 lowercase hex digits; uppercase letters are refused.
bool is_snapshot_id(const std::string& id) {
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A plain file name inside the folder (no folder part, no "." or "..").
bool is_plain_name(const std::string& name) {
    // Without '/' or NUL, the name joined to the folder stays directly inside it.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool is_regular_file_here(const fs::path& p) {
    // lstat does not follow links, so a symbolic link named by the journal counts as missing.
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string journal_text(const SavedHistory& history, const std::optional<std::string>& exported,
                         const std::string& flavour) {
    ordered_json j = ordered_json::object();
    j["version"] = 1;
    // Written as null when the history has no original path.
    j["originalPath"] = history.originalPath ? ordered_json(path_to_string(*history.originalPath)) : ordered_json();
    ordered_json list = ordered_json::array();
    for (const Snapshot& s : history.snapshots) {
        // Only the file name is stored; the reader joins it to whichever folder holds the journal.
        list.push_back(ordered_json{{"id", s.id}, {"file", path_to_string(s.path.filename())}});
    }
    j["snapshots"] = std::move(list);
    j["cursor"] = history.cursor;
    j["exported"] = exported ? ordered_json(*exported) : ordered_json();
    j["flavour"] = flavour;
    return j.dump();
}

std::mutex& journal_mutex() {
    static std::mutex mu;
    return mu;
}

}  // namespace

void save_recovery_journal(const SnapshotStore& store, const SessionRecord& record) {
    // One writer at a time, each reading the state under the lock: the last
    // write holds the newest state.
    std::lock_guard<std::mutex> lock(journal_mutex());
    // Built before the empty check, but it is not used unless the store has a session folder.
    const fs::path journal = store.sessionDir() / kRecoverableWorkFile;
    if (store.sessionDir().empty()) return;
    SavedHistory history = store.saved_history();
    const std::optional<std::string> exported = record.exported_snapshot();
    // Compares the exported id with the snapshot at the cursor. With no export noted, the optional
    // never equals an id, so any history counts as unexported. An empty history counts as nothing
    // unexported and removes the journal.
    const bool unexported = !history.snapshots.empty() && exported != history.snapshots[history.cursor].id;
    if (!unexported) {
        std::error_code ec;
        // A missing journal is the usual case here, so any removal error is ignored.
        fs::remove(journal, ec);
        return;
    }
    const std::string text = journal_text(history, exported, record.flavour());
    (void)write_file_atomically(journal, 0600, [&text](int fd) { return write_all_fd(fd, text.data(), text.size()); });
}

Result<RecoveryJournal> read_recovery_journal(const fs::path& dir) {
    std::ifstream in(dir / kRecoverableWorkFile, std::ios::binary);
    if (!in) return err("the journal cannot be read");
    std::ostringstream buf;
    buf << in.rdbuf();
    auto parsed = parse_json_limited(buf.str());
    if (!parsed) return err("the journal is not JSON: " + parsed.error());
    const json& j = *parsed;
    if (!j.is_object()) return err("the journal is not an object");

    // Starts with an empty history, no export and the default profile; the journal's fields
    // override these.
    RecoveryJournal found{{}, std::nullopt, kDefaultFlavour};
    const json& original = j.value("originalPath", json());
    if (original.is_string()) found.history.originalPath = path_from_string(original.get<std::string>());
    const json& list = j.value("snapshots", json());
    // An empty list is refused, so the cursor check below always has a snapshot to index.
    if (!list.is_array() || list.empty()) return err("the journal lists no snapshots");
    for (const json& s : list) {
        if (!s.is_object() || !s.value("id", json()).is_string() || !s.value("file", json()).is_string()) {
            return err("a snapshot entry is not {id, file}");
        }
        const std::string id = s["id"].get<std::string>();
        const std::string file = s["file"].get<std::string>();
        if (!is_snapshot_id(id)) return err("snapshot id " + id + " is not 32 hex digits");
        const fs::path path = dir / path_from_string(file);
        if (!is_plain_name(file) || !is_regular_file_here(path)) return err("snapshot file " + file + " is missing");
        found.history.snapshots.push_back(Snapshot{id, path, std::nullopt});
    }
    const json& cursor = j.value("cursor", json());
    // Only an unsigned number inside the list passes. With three snapshots, cursor 3 fails, as
    // does -1 or 1.5.
    if (!cursor.is_number_unsigned() || cursor.get<std::uint64_t>() >= found.history.snapshots.size()) {
        return err("the journal's cursor is outside its history");
    }
    found.history.cursor = cursor.get<std::size_t>();
    const json& exported = j.value("exported", json());
    if (exported.is_string()) found.exported = exported.get<std::string>();
    const json& flavour = j.value("flavour", json());
    // An empty profile string keeps the default.
    if (flavour.is_string() && !flavour.get<std::string>().empty()) found.flavour = flavour.get<std::string>();
    // Same rule as the save side: a journal whose cursor is on the exported snapshot has nothing
    // to recover, and the caller then removes its folder.
    if (found.exported == found.history.snapshots[found.history.cursor].id) {
        return err("the journal holds no changes that were not exported");
    }
    return found;
}

std::optional<RecoverableSession> take_recoverable_session(const fs::path& parent) {
    std::optional<RecoverableSession> newest;
    fs::file_time_type newestTime{};
    for (AbandonedFolder& folder : take_recoverable_work_folders(parent, kSessionPrefix)) {
        auto journal = read_recovery_journal(folder.path());
        if (!journal) {
            // Nothing in it can be brought back: it would only lie there.
            folder.remove();
            continue;
        }
        std::error_code ec;
        // On error the time is file_time_type::min(). Such a journal still wins when it is the
        // first candidate, but it loses to any journal with a real time.
        const fs::file_time_type written = fs::last_write_time(folder.path() / kRecoverableWorkFile, ec);
        // A strictly newer time is needed to replace the choice, so on a tie the folder found
        // first is kept.
        if (!newest || written > newestTime) {
            newest = RecoverableSession{std::move(folder), std::move(*journal)};
            newestTime = written;
        }
    }
    return newest;
}

Status recover_session(SnapshotStore& store, SessionRecord& record, RecoverableSession& found) {
    // The snapshots are linked (else copied) into the new session folder, so
    // that the old folder stays whole until the recovered history is in place.
    std::vector<fs::path> made;
    // Removes only the files this call created, leaving the old folder as it was.
    auto undo = [&made] {
        for (const fs::path& p : made) {
            std::error_code ec;
            fs::remove(p, ec);
        }
    };
    SavedHistory history = found.journal.history;
    for (Snapshot& s : history.snapshots) {
        const fs::path target = store.sessionDir() / s.path.filename();
        std::error_code ec;
        // A hard link fails across file systems; the copy then takes over. With default options
        // the copy also fails if the target already exists.
        fs::create_hard_link(s.path, target, ec);
        if (ec) {
            ec.clear();
            fs::copy_file(s.path, target, ec);
        }
        if (ec) {
            undo();
            return err("Cannot recover " + path_to_string(s.path.filename()) + ": " + ec.message());
        }
        made.push_back(target);
        s.path = target;
    }
    // If the store refuses the history, the created links or copies are removed and the old folder
    // is left for a later start.
    Status restored = store.restore_history(std::move(history));
    if (!restored) {
        undo();
        return restored;
    }
    // The record keeps its own export value when the journal names none.
    if (found.journal.exported) record.note_exported(*found.journal.exported);
    record.note_flavour(found.journal.flavour);
    // The journal is written in the new folder before the old folder is removed. Recovery is
    // assumed to have unexported changes, so a journal is written.
    save_recovery_journal(store, record);
    found.folder.remove();
    return ok_status();
}

}  // namespace tarvik
