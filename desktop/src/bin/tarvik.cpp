// tarvik: the desktop program. The embedded user interface and icons come
// from the table generated at build time.
#include "shell/embedded_assets.h"
#include "shell/gtk/desktop_shell.h"

namespace {

int app_main(int argc, char** argv) {
    return tarvik::run_app(argc, argv, tarvik::embedded_ui_assets(), tarvik::embedded_icons());
}

}  // namespace

int main(int argc, char** argv) { return app_main(argc, argv); }
