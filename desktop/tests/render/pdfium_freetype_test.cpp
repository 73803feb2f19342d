// PDFium brings its own FreeType. A process that already has the system
// libfreetype in its global scope (every GTK process does) must still get
// the same pixels as a clean process: otherwise the desktop program and the
// console tools would judge the same rewrite differently.
//
// The parent test runs this binary three times as a child that renders a
// text page and writes a hash of the raw pixels: clean, with the system
// FreeType preloaded (LD_PRELOAD), and with it opened RTLD_GLOBAL before the
// first render.
#include "render/pdfium_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <dlfcn.h>
#include <unistd.h>

#include "render/image_codec.h"
#include "support/render_test_support.h"
#include "support/test_paths.h"

using namespace tarvik;
namespace fs = std::filesystem;
using test::render_fixture;
using test::self_exe;
using test::shell_quote;

namespace {

constexpr const char* kSystemFreetype = "libfreetype.so.6";

std::uint64_t fnv1a(const std::vector<std::uint8_t>& data) {
    std::uint64_t h = 1469598103934665603ull;
    for (auto b : data) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

struct ChildResult {
    bool freetypeGlobal = false;
    std::string hashes;
};

ChildResult run_child(const test::TempDir& tmp, const std::string& name, const std::string& envPrefix) {
    const fs::path out = tmp / (name + ".txt");
    const std::string cmd = "timeout 120 env " + envPrefix + " TARVIK_FT_CHILD_OUT=" + shell_quote(out.string()) +
                            " " + shell_quote(self_exe()) +
                            " --gtest_filter=FreetypeChild.RenderAndHash >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out);
    ChildResult r;
    int global = 0;
    in >> global;
    r.freetypeGlobal = global != 0;
    std::getline(in, r.hashes);
    std::string more;
    while (std::getline(in, more)) r.hashes += "\n" + more;
    return r;
}

}  // namespace

TEST(FreetypeChild, RenderAndHash) {
    const char* out = std::getenv("TARVIK_FT_CHILD_OUT");
    if (!out) GTEST_SKIP() << "runs only as the child of FreetypeIsolation.SamePixelsWithSystemFreetypeLoaded";
    if (std::getenv("TARVIK_FT_CHILD_DLOPEN")) {
        ASSERT_NE(dlopen(kSystemFreetype, RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    }
    // Is the system FreeType in the global scope of this process?
    const bool global = dlsym(RTLD_DEFAULT, "FT_Init_FreeType") != nullptr;
    std::ostringstream text;
    text << (global ? 1 : 0);
    auto r = new_pdfium_renderer(test::pdfium_dir());
    for (const char* name : {"letter.pdf", "five_pages.pdf", "form.pdf"}) {
        auto page = render_page_png(*r, render_fixture(name), 1, 960);
        ASSERT_TRUE(page.ok()) << page.error();
        auto parsed = parse_data_url(page->dataUrl);
        ASSERT_TRUE(parsed.has_value());
        auto img = decode_png(parsed->data);
        ASSERT_TRUE(img.ok()) << img.error();
        text << " " << name << ":" << std::hex << fnv1a(img->pixels) << std::dec;
    }
    std::ofstream(out) << text.str();
}

TEST(FreetypeIsolation, SamePixelsWithSystemFreetypeLoaded) {
    if (std::getenv("TARVIK_FT_CHILD_OUT")) GTEST_SKIP() << "child mode";
    void* probe = dlopen(kSystemFreetype, RTLD_NOW | RTLD_LOCAL);
    if (probe == nullptr) GTEST_SKIP() << "the system FreeType is not installed";
    dlclose(probe);

    test::TempDir tmp;
    const auto clean = run_child(tmp, "clean", "-u LD_PRELOAD");
    const auto preload = run_child(tmp, "preload", std::string("LD_PRELOAD=") + kSystemFreetype);
    const auto opened = run_child(tmp, "dlopen", "-u LD_PRELOAD TARVIK_FT_CHILD_DLOPEN=1");

    // The set-up must be what it claims, or the comparison proves nothing.
    EXPECT_FALSE(clean.freetypeGlobal);
    EXPECT_TRUE(preload.freetypeGlobal);
    EXPECT_TRUE(opened.freetypeGlobal);

    ASSERT_FALSE(clean.hashes.empty());
    EXPECT_EQ(preload.hashes, clean.hashes);
    EXPECT_EQ(opened.hashes, clean.hashes);
}
