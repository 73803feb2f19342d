/*
 * Reports the target system and architecture, and the project and program folders fixed by the
 * build's macros.
 */
#include "common/build_info.h"

namespace tarvik {

std::string build_os() { return "linux"; }

// Chosen at compile time from the compiler's architecture macros; any other target reports
// "unknown".
std::string build_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#else
    return "unknown";
#endif
}

std::string build_platform() { return build_os() + "-" + build_arch(); }

std::filesystem::path project_dir() { return TARVIK_PROJECT_DIR; }

std::filesystem::path build_program_dir() { return TARVIK_BUILD_PROGRAM_DIR; }

}  // namespace tarvik
