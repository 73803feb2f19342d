// Where the tests find the source tree, the fake engine and the built jar.
#pragma once

#include <filesystem>
#include <string>

namespace tarvik::test {

std::filesystem::path source_root();
std::filesystem::path tests_dir();
std::filesystem::path fake_engine();
std::filesystem::path built_jar();
// The real libpdfium.so folder placed by the set-up script.
std::filesystem::path pdfium_dir();
// The whole file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// A fresh private folder under the system temporary folder, removed by the
// returned guard's destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the guard's lifetime and restores it after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string* value);
    ScopedEnv(std::string name, const std::string& value) : ScopedEnv(std::move(name), &value) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_;
    std::string old_;
};

// How file names are shown for the guard's lifetime: G_FILENAME_ENCODING
// as given (unset when null), G_BROKEN_FILENAMES and CHARSET unset, and a
// UTF-8 locale, so that a name that is not UTF-8 reads with U+FFFD unless
// an encoding is given. Child processes started meanwhile inherit it.
class FileNameEncoding {
public:
    explicit FileNameEncoding(const char* encoding);

private:
    std::string encoding_;
    ScopedEnv filenameEncoding_;
    ScopedEnv brokenFilenames_;
    ScopedEnv charset_;
    ScopedEnv locale_;
};

}  // namespace tarvik::test
