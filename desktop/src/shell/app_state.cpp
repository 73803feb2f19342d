/*
 * Builds, locates and tears down the one AppState that every command shares. AppState extends
 * DocumentContext with a batch cancel flag and an open-file queue. build_app_state finds the
 * engine jar and the PDFium folder under an optional resource folder, creates the snapshot store,
 * and only then constructs the state. installed_resource_dir works out that resource folder from
 * the running executable's own path. dispose_app_state removes the store before it lets go of the
 * engine bridge.
 */
#include "shell/app_state.h"

namespace tarvik {

// The batch cancel flag always starts cleared. A null queue is replaced by a new empty one, so
// pendingOpen is never null.
AppState::AppState(SnapshotStore store, std::shared_ptr<EngineBridge> bridge,
                   std::shared_ptr<PdfiumRenderer> pdfium,
                   std::shared_ptr<PendingOpenQueue> queue)
    : DocumentContext(std::move(store), std::move(bridge), std::move(pdfium)),
      batchCancel(std::make_shared<BatchCancelFlag>(false)),
      pendingOpen(queue ? std::move(queue) : std::make_shared<PendingOpenQueue>()) {}

Result<std::shared_ptr<AppState>> build_app_state(
    const std::optional<std::filesystem::path>& resourceDir,
    std::shared_ptr<PendingOpenQueue> pendingOpen) {
    std::optional<std::filesystem::path> resources;
    // The folder goes through strip_verbatim_prefix before the two locate calls search under it;
    // no resource folder means each locate call gets nullopt.
    if (resourceDir) resources = strip_verbatim_prefix(*resourceDir);
    auto jar = locate_engine_jar(resources);
    if (!jar) return err(jar.error());
    auto pdfium = locate_pdfium_dir(resources);
    if (!pdfium) return err(pdfium.error());
    auto store = create_snapshot_store();
    if (!store) return err(store.error());
    // The PDFium folder is also passed through strip_verbatim_prefix before the renderer gets it;
    // the jar path is passed on as found.
    return std::make_shared<AppState>(std::move(*store), new_engine_bridge(*jar),
                                      new_pdfium_renderer(strip_verbatim_prefix(*pdfium)),
                                      std::move(pendingOpen));
}

// The path comes from the /proc/self/exe link, so this gives nothing where that link cannot be
// read. For an executable at /opt/x/bin/tarvik, the candidate is /opt/x/lib/tarvik. It is returned
// only when it exists as a folder.
std::optional<std::filesystem::path> installed_resource_dir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    fs::path candidate = exe.parent_path().parent_path() / "lib" / "tarvik";
    if (fs::is_directory(candidate, ec)) return candidate;
    return std::nullopt;
}

void dispose_app_state(AppState& state) {
    // The store is disposed first, while the bridge is still held.
    dispose_snapshot_store(state.snapshots);
    // The bridge stops its engine when its last holder lets go.
    state.engine.reset();
}

}  // namespace tarvik
