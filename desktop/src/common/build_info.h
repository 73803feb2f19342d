// Facts fixed when the program is built: the platform reports name, and the
// project folder recorded at build time.
#pragma once

#include <filesystem>
#include <string>

namespace tarvik {

// "linux": reports that carry the platform name it.
std::string build_os();
// The processor architecture the program was built for ("x86_64", "aarch64").
std::string build_arch();
// The desktop/ project folder recorded at build time.
std::filesystem::path project_dir();
// The folder the build puts the programs in (tarvik-cmd, the render worker).
std::filesystem::path build_program_dir();

}  // namespace tarvik
