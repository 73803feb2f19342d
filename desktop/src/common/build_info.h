// Facts fixed when the program is built: the program's version, the platform
// reports name, and the project folder recorded at build time.
#pragma once

#include <filesystem>
#include <string>

namespace tarvik {

// The program's version: the shell reports it to the user interface, the
// self-test and build-failure reports carry it and the updater compares
// published releases with it.
inline constexpr const char* kAppVersion = "1.4.0";
// "linux": reports that carry the platform name it.
std::string build_os();
// The processor architecture the program was built for ("x86_64", "aarch64").
std::string build_arch();
// "<os>-<arch>" ("linux-x86_64"): the key of this build's package in a
// release manifest.
std::string build_platform();
// The desktop/ project folder recorded at build time.
std::filesystem::path project_dir();
// The folder the build puts the programs in (tarvik-cmd, the render worker).
std::filesystem::path build_program_dir();

}  // namespace tarvik
