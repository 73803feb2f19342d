// The desktop program on GTK 3 and WebKitGTK: one window "main" with the
// native menu bar and the web view that shows the embedded user interface.
#pragma once

#include "shell/embedded_assets.h"

namespace tarvik {

// The program's whole life: switches, the PDFs of the command line queued,
// the configuration built on its 8 MiB thread, then either self-test mode
// (no GTK) or the single-instance GTK application and its event loop.
// Returns the process's exit code.
int run_app(int argc, char** argv, const AssetTable& uiAssets, const AssetTable& icons);

}  // namespace tarvik
