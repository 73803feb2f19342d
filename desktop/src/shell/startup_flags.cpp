/*
 * Parses the command-line switches, and in self-test mode writes a JSON failure report and an
 * error line when the application cannot be built.
 */
#include "shell/startup_flags.h"

#include <cstdio>
#include <fstream>

#include "common/build_info.h"
#include "shell/app_config.h"

namespace tarvik {

StartupFlags parse_startup_flags(const std::vector<std::string>& args) {
    StartupFlags flags;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--self-test") {
            flags.selfTest = true;
        } else if (a == "--strict-packaged") {
            flags.strictPackaged = true;
        } else if (a == "--self-test-report") {
            // A trailing "--self-test-report" with no value is silently ignored.
            if (i + 1 < args.size()) {
                flags.selfTestReport = std::filesystem::path(args[i + 1]);
                ++i;
            }
        }
    }
    return flags;
}

nlohmann::json build_failure_report(const std::string& error, bool strictPackaged) {
    // nlohmann::json keeps object keys sorted.
    return nlohmann::json{{"arch", build_arch()},
                          {"error", error},
                          {"ok", false},
                          {"os", build_os()},
                          {"strictPackaged", strictPackaged},
                          {"version", kAppVersion}};
}

int report_self_test_build_failure(const StartupFlags& flags, const std::string& error) {
    if (flags.selfTestReport) {
        std::string text;
        try {
            text = build_failure_report(error, flags.strictPackaged)
                       .dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        } catch (const std::exception& e) {
            text = e.what();
        }
        // The report file is truncated and rewritten, and a failure to open it is ignored.
        std::ofstream out(*flags.selfTestReport, std::ios::binary | std::ios::trunc);
        if (out) out << text;
    }
    std::fprintf(stderr, "TARVIK_SELF_TEST_FAIL: %s\n", error.c_str());
    std::fflush(stderr);
    return 1;
}

}  // namespace tarvik
