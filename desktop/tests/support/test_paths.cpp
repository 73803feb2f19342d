/*
 * Finds the source tree, test folder, fake engine and built jar from values fixed when the tests
 * are built. It also gives guards that undo their work in their destructors: a private temporary
 * folder, and single environment variables. FileNameEncoding is made of four of the
 * environment-variable guards.
 */
#include "support/test_paths.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace tarvik::test {

// These macros are compile definitions; nothing is looked up at run time.
std::filesystem::path source_root() { return TARVIK_SOURCE_ROOT; }
std::filesystem::path tests_dir() { return TARVIK_TESTS_DIR; }
std::filesystem::path fake_engine() { return TARVIK_FAKE_ENGINE; }
std::filesystem::path built_jar() { return TARVIK_BUILT_JAR; }
std::filesystem::path pdfium_dir() { return source_root() / "desktop/libs/pdfium/lib"; }

// A file that cannot be opened leaves the stream failed, so the iterator range is empty and the
// result is "".
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the writable buffer of tmpl is
    // passed.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvik-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

// The earlier value is kept before anything changes, so the destructor can restore it or unset the
// variable again.
ScopedEnv::ScopedEnv(std::string name, const std::string* value) : name_(std::move(name)) {
    const char* old = std::getenv(name_.c_str());
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// Members are built in declaration order, so encoding_ already holds its text when
// filenameEncoding_ takes its address.
FileNameEncoding::FileNameEncoding(const char* encoding)
    : encoding_(encoding ? encoding : ""),
      filenameEncoding_("G_FILENAME_ENCODING", encoding ? &encoding_ : nullptr),
      brokenFilenames_("G_BROKEN_FILENAMES", nullptr),
      charset_("CHARSET", nullptr),
      locale_("LC_ALL", std::string("C.UTF-8")) {}

}  // namespace tarvik::test
