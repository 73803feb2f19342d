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

}  // namespace tarvik::test
