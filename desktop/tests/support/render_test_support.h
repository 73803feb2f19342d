// Helpers shared by the rendering and engine-location tests: the render
// fixtures, a renderer on the real library, the working folder, and running
// this test program again as a child.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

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

// One page of pdf_of_pages: its media box, content stream and resources.
struct TestPage {
    std::string content;
    std::string mediaBox = "0 0 612 792";
    std::string resources = "<< >>";
};

// A PDF of the pages, objects numbered catalog 1, page tree 2, then page and
// content for each page (3 + 2i, 4 + 2i), then `extra` from 3 + 2n on.
inline std::string pdf_of_pages(const std::vector<TestPage>& pages, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::size_t number = 3 + 2 * i;
        kids += std::to_string(number) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [" + pages[i].mediaBox + "] /Contents " +
                          std::to_string(number + 1) + " 0 R /Resources " + pages[i].resources + " >>");
        objects.push_back("<< /Length " + std::to_string(pages[i].content.size()) + " >>\nstream\n" +
                          pages[i].content + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    objects.insert(objects.end(), extra.begin(), extra.end());
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        const std::string digits = std::to_string(off);
        out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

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
