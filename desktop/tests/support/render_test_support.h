// Helpers shared by the rendering and engine-location tests: the render
// fixtures, a renderer on the real library, the working folder, and running
// this test program again as a child.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "render/pdfium_renderer.h"
#include "support/test_paths.h"

namespace tarvik::test {

// A file of desktop/tests/fixtures/render.
inline std::filesystem::path render_fixture(const std::string& name) {
    return source_root() / "desktop/tests/fixtures/render" / name;
}

// A renderer on the libpdfium.so placed by the set-up script.
inline PdfiumRendererPtr real_renderer() { return new_pdfium_renderer(pdfium_dir()); }

// Changes the working folder for the guard's lifetime.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() { std::filesystem::current_path(old_); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path old_;
};

// The path of the running test program.
inline std::string self_exe() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) throw std::runtime_error("readlink /proc/self/exe failed");
    return std::string(buf, static_cast<std::size_t>(n));
}

// s in single quotes for sh.
inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace tarvik::test
