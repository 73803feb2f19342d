#include "shell/self_test_mode.h"

namespace tarvik {

int run_self_test_mode(const StartupFlags& flags) {
    return report_self_test_build_failure(
        flags, "building the application shell failed: the packaged self-test is not built into this program");
}

}  // namespace tarvik
