// The desktop program's command-line switches and the report it writes when
// the application cannot be built in self-test mode.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvik {

struct StartupFlags {
    bool selfTest = false;
    std::optional<std::filesystem::path> selfTestReport;
    bool strictPackaged = false;
};

// Reads the switches from the whole argument list (the program's own path
// first, which is skipped). Whole arguments are compared byte for byte:
// "--self-test", "--strict-packaged", and "--self-test-report" followed by a
// path (whatever that argument says; a later one replaces an earlier one; as
// the last argument it takes nothing). Every other argument is passed over.
StartupFlags parse_startup_flags(const std::vector<std::string>& args);

// The build-failure report of self-test mode, keys in sorted order:
// {"arch", "error", "ok": false, "os", "strictPackaged", "version"}.
nlohmann::json build_failure_report(const std::string& error, bool strictPackaged);

// Writes the report (pretty, two blanks of indentation) to `reportPath` when
// one was given (a failure to write is ignored), then
// "TARVIK_SELF_TEST_FAIL: {error}\n" to standard error. Returns exit code 1.
int report_self_test_build_failure(const StartupFlags& flags, const std::string& error);

}  // namespace tarvik
