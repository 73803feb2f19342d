// What the document commands work on: the open document's snapshots, the
// engine that reads and edits them and the renderer that draws them. The
// application's managed state extends it; the workspace, rendering, OCR and
// batch code take only this, so none of them depends on the shell.
#pragma once

#include <memory>

#include "engine/engine_bridge.h"
#include "render/pdfium_renderer.h"
#include "workspace/snapshot_store.h"

namespace tarvik {

struct DocumentContext {
    SnapshotStore snapshots;
    std::shared_ptr<EngineBridge> engine;
    std::shared_ptr<PdfiumRenderer> renderer;

    DocumentContext(SnapshotStore store, std::shared_ptr<EngineBridge> bridge,
                    std::shared_ptr<PdfiumRenderer> pdfium)
        : snapshots(std::move(store)), engine(std::move(bridge)), renderer(std::move(pdfium)) {}
};

}  // namespace tarvik
