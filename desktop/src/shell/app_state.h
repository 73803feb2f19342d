// The application's single managed state, handed to every command. It has no
// lock of its own: its members carry their own locks or are atomic, so any
// number of command tasks use it at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "batch/batch_records.h"
#include "engine/engine_bridge.h"
#include "render/pdfium_renderer.h"
#include "common/paths.h"
#include "common/result.h"
#include "workspace/document_context.h"
#include "workspace/snapshot_store.h"
#include "shell/pending_open.h"
#include "shell/session_record.h"

namespace tarvik {

struct AppState : DocumentContext {
    std::shared_ptr<BatchCancelFlag> batchCancel;
    std::shared_ptr<PendingOpenQueue> pendingOpen;
    // Last export, last profile, running changes of the open document.
    SessionRecord record;
    // After an undo or redo answered without the engine, let the engine read
    // the snapshot it made current once the user has paused (warm_engine).
    // The desktop program does; tarvik-cmd only when asked.
    std::atomic<bool> warmEngineWhenIdle{false};
    // After every change of the open document, keep its journal for a later
    // start (session_recovery.h). The desktop program does; tarvik-cmd not.
    std::atomic<bool> keepRecoveryJournal{false};

    AppState(SnapshotStore store, std::shared_ptr<EngineBridge> bridge,
             std::shared_ptr<PdfiumRenderer> pdfium,
             std::shared_ptr<PendingOpenQueue> queue);
};

// What the set-up step does for the managed state, in its order: locate the
// engine jar, locate PDFium, create the session folder, then build the
// members. The first failure ends it with that step's text; nothing of a
// later step happens (no session folder when the jar or PDFium is missing).
Result<std::shared_ptr<AppState>> build_app_state(
    const std::optional<std::filesystem::path>& resourceDir,
    std::shared_ptr<PendingOpenQueue> pendingOpen);

// Removes the session folder and stops the engine (when no task holds the
// bridge any more). The state's store is unusable afterwards.
void dispose_app_state(AppState& state);

}  // namespace tarvik
