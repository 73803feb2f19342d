#include "shell/self_test_mode.h"

#include <unistd.h>

#include "common/paths.h"
#include "common/work_folder.h"
#include "shell/self_test.h"

namespace tarvik {

int run_self_test_mode(const StartupFlags& flags) {
    // Folders of self-tests and sessions that were killed before they could
    // clean up.
    sweep_stale_temp_folders();
    SelfTestInputs inputs;
    inputs.rawResourceDir = installed_resource_dir();
    if (inputs.rawResourceDir) inputs.resourceDir = strip_verbatim_prefix(*inputs.rawResourceDir);
    inputs.selfTestReport = flags.selfTestReport;
    inputs.strictPackaged = flags.strictPackaged;
    if (Status started = start_self_test_thread(inputs); !started) {
        return report_self_test_build_failure(flags, started.error());
    }
    // The self-test thread ends the process; this thread only waits for it.
    for (;;) ::pause();
}

}  // namespace tarvik
