// Finding the engine jar and the Java launcher, the file test, and the path
// helpers that turn paths into display text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "common/build_info.h"
#include "engine/engine_bridge.h"
#include "support/render_test_support.h"
#include "support/test_paths.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using test::ScopedCwd;
using test::ScopedEnv;
using test::TempDir;

// Jar file name that every located candidate ends in; the expected lists below also spell it out
// inline, so both spellings must change together.
const std::string kJar = "tarvik-engine-all.jar";

// Creates any missing parent folders, then writes one byte, so the result is a regular file that
// passes the file test.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// Folder of the running test binary, read through the Linux /proc/self/exe link; the
// executable-relative candidates expected below are built from it.
fs::path exe_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// ---------------------------------------------------------------------------
// strip_verbatim_prefix and path_to_string

struct StripCase {
    // Becomes the suffix of each parameterized test through the name generator below, so every
    // name must be unique and use only letters, digits and underscores.
    const char* name;
    std::string in;
    std::string out;
};

class StripVerbatim : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripVerbatim, GivesDisplayForm) {
    // Compares native() byte for byte, so a result that is equal only after path normalization
    // still fails.
    EXPECT_EQ(strip_verbatim_prefix(fs::path(GetParam().in)).native(), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StripVerbatim,
    ::testing::Values(
        StripCase{"UncShare", R"(\\?\UNC\server\share\a.pdf)", R"(\\server\share\a.pdf)"},
        StripCase{"UncAlone", R"(\\?\UNC\)", R"(\\)"},
        StripCase{"Drive", R"(\\?\C:\Docs\a.pdf)", R"(C:\Docs\a.pdf)"},
        StripCase{"PrefixAlone", R"(\\?\)", ""},
        StripCase{"LowerCaseUncLosesFourOnly", R"(\\?\unc\server\s)", R"(unc\server\s)"},
        StripCase{"UncWithoutTrailingBackslash", R"(\\?\UNC)", "UNC"},
        StripCase{"OrdinaryDrive", R"(C:\Docs\a.pdf)", R"(C:\Docs\a.pdf)"},
        StripCase{"OrdinaryShare", R"(\\server\share\a.pdf)", R"(\\server\share\a.pdf)"},
        StripCase{"DevicePrefix", R"(\\.\pipe\x)", R"(\\.\pipe\x)"},
        StripCase{"ForwardSlashForm", "//?/UNC/server/share", "//?/UNC/server/share"},
        StripCase{"Posix", "/home/ana/Mes documents/été.pdf", "/home/ana/Mes documents/été.pdf"},
        StripCase{"Empty", "", ""},
        StripCase{"PosixInvalidUtf8Unchanged", "/tmp/a\xff\xfe.pdf", "/tmp/a\xff\xfe.pdf"},
        StripCase{"PrefixedInvalidUtf8Converted", "\\\\?\\C:\\a\xff.pdf", "C:\\a\xEF\xBF\xBD.pdf"}),
    [](const ::testing::TestParamInfo<StripCase>& info) { return std::string(info.param.name); });

// path_to_string must always give valid UTF-8 and path_from_string must undo it exactly. Each byte
// of an invalid sequence is written as \x plus two upper-case hex digits: Latin-1 byte E9 becomes
// the four characters \xE9.
TEST(PathText, KeepsEveryByteReadablyAndReadsBack) {
    struct {
        std::string bytes, text;
    } cases[] = {
        {"/tmp/été/测试.pdf", "/tmp/été/测试.pdf"},
        {"/tmp/caf\xe9.pdf", "/tmp/caf\\xE9.pdf"},                 // Latin-1
        {"/tmp/caf\xEF\xBF\xBD.pdf", "/tmp/caf\xEF\xBF\xBD.pdf"},  // a real U+FFFD is itself
        {"/x\xC0\xAF", "/x\\xC0\\xAF"},                            // overlong
        {"/x\xE2\x82", "/x\\xE2\\x82"},                            // truncated at the end
        {"/x\xE2\x82y", "/x\\xE2\\x82y"},                          // truncated in the middle
        {"/x\xED\xA0\x80", "/x\\xED\\xA0\\x80"},                   // surrogate
        {"/x\xF4\x90\x80\x80", "/x\\xF4\\x90\\x80\\x80"},          // above U+10FFFF
        {"/x\xF0\x9F\x98\x80", "/x\xF0\x9F\x98\x80"},
        // A backslash is escaped only where it would read as an escape.
        {"a\\b.pdf", "a\\b.pdf"},
        {"end\\", "end\\"},
        {"a\\\\b", "a\\\\b"},
        {"\\\\?\\C:\\a.pdf", "\\\\?\\C:\\a.pdf"},
        {"\\x41", "\\x5Cx41"},
        {"a\\\xe9", "a\\\\xE9"},
    };
    // Each case is checked three ways: the exact text, its UTF-8 validity and the round trip back
    // to the same bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(path_to_string(fs::path(c.bytes)), c.text) << c.bytes;
        EXPECT_TRUE(is_valid_utf8(path_to_string(fs::path(c.bytes))));
        EXPECT_EQ(path_from_string(c.text).native(), c.bytes) << c.text;
    }
    // Any text reads as some path: what is not an escape stands for itself.
    for (const std::string plain : {"a\\x00", "a\\xZ1", "a\\x4", "a\\", "a\\\\b", "C:\\Docs\\a.pdf"}) {
        EXPECT_EQ(path_from_string(plain).native(), plain);
    }
    // Every byte string comes back (a small alphabet, many mixtures).
    const std::string alphabet = std::string("\\xAe9/.") + "\xe9\xc3\xa9\xff\xe2\x82\xac";
    // Fixed-seed linear congruential generator, so the same 5000 strings come up on every run;
    // unsigned arithmetic wraps modulo 2^32 by definition.
    std::uint32_t seed = 12345;
    for (int n = 0; n < 5000; ++n) {
        std::string bytes;
        // seed % 11 gives a length of 0 to 10 bytes; characters are taken from the higher bits,
        // seed >> 16.
        for (int len = static_cast<int>(seed % 11); len > 0; --len) {
            seed = seed * 1103515245u + 12345u;
            bytes += alphabet[(seed >> 16) % alphabet.size()];
        }
        // Without this step a length of 0 would leave the seed unchanged, and every later string
        // would be empty as well.
        seed = seed * 1103515245u + 12345u;
        const std::string text = path_to_string(fs::path(bytes));
        // ASSERT stops at the first failing string instead of reporting thousands.
        ASSERT_TRUE(is_valid_utf8(text)) << bytes;
        ASSERT_EQ(path_from_string(text).native(), bytes) << text;
    }
    // Rejects the overlong C0 AF and the surrogate ED A0 80 (U+D800), but accepts ED 9F BF
    // (U+D7FF), the last code point below the surrogates.
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
    EXPECT_TRUE(is_valid_utf8("\xED\x9F\xBF"));
}

// ---------------------------------------------------------------------------
// The file test

TEST(FileTest, OnlyRegularFilesAfterFollowingLinksPass) {
    TempDir dir;
    touch(dir / "file.pdf");
    fs::create_directory(dir / "folder");
    // A FIFO is not a regular file, so it must fail the test even though it exists and has a .pdf
    // name.
    ASSERT_EQ(mkfifo((dir / "fifo.pdf").c_str(), 0600), 0);
    // Links are followed: a link to a file passes, while a link to a folder and a dangling link
    // fail.
    fs::create_symlink(dir / "file.pdf", dir / "link-to-file");
    fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
    fs::create_symlink(dir / "missing", dir / "dangling");

    EXPECT_TRUE(passes_file_test(dir / "file.pdf"));
    EXPECT_TRUE(passes_file_test(dir / "link-to-file"));
    EXPECT_FALSE(passes_file_test(dir / "folder"));
    EXPECT_FALSE(passes_file_test(dir / "fifo.pdf"));
    EXPECT_FALSE(passes_file_test(dir / "link-to-folder"));
    EXPECT_FALSE(passes_file_test(dir / "dangling"));
    EXPECT_FALSE(passes_file_test(dir / "missing"));
    // /dev/null exists but is a character device, so it fails; the empty path fails too.
    EXPECT_FALSE(passes_file_test("/dev/null"));
    EXPECT_FALSE(passes_file_test(""));
}

// ---------------------------------------------------------------------------
// locate_engine_jar

TEST(LocateEngineJar, CandidatesInOrder) {
    TempDir dir;
    fs::create_directories(dir / "work");
    ScopedCwd cwd(dir / "work");
    // The variable names a file that does not exist, yet it still comes first: candidates are
    // listed without checking whether the files are there.
    ScopedEnv env("TARVIK_ENGINE_JAR", std::string("/opt/x/engine.jar"));
    const fs::path res = dir / "res";
    // Read from current_path after the change instead of being built from dir, so it matches the
    // folder the code under test sees.
    const fs::path work = fs::current_path();

    EXPECT_EQ(engine_jar_candidates(res),
              (std::vector<fs::path>{
                  "/opt/x/engine.jar",
                  res / "engine" / kJar,
                  res / "resources" / "engine" / kJar,
                  work / "engine/target/tarvik-engine-all.jar",
                  work / "../engine/target/tarvik-engine-all.jar",
                  exe_dir() / "resources/engine/tarvik-engine-all.jar",
                  exe_dir() / "../Resources/engine/tarvik-engine-all.jar",
                  project_dir() / "../engine/target/tarvik-engine-all.jar",
              }));
}

TEST(LocateEngineJar, WithoutEnvResourceFolderOrWorkingFolderOnlyExecutableAndProjectRemain) {
    // nullptr unsets the variable, so no environment candidate is added.
    ScopedEnv env("TARVIK_ENGINE_JAR", nullptr);
    const fs::path old = fs::current_path();
    std::vector<fs::path> candidates;
    {
        TempDir dir;
        fs::create_directories(dir / "gone");
        fs::current_path(dir / "gone");
        fs::remove(dir / "gone");  // the working folder can no longer be read
        candidates = engine_jar_candidates(std::nullopt);
        // Restored by hand before the scope closes, so the TempDir is removed and the rest of the
        // test runs from the original folder.
        fs::current_path(old);
    }
    const std::vector<fs::path> expected = {
        exe_dir() / "resources/engine/tarvik-engine-all.jar",
        exe_dir() / "../Resources/engine/tarvik-engine-all.jar",
        project_dir() / "../engine/target/tarvik-engine-all.jar",
    };
    EXPECT_EQ(candidates, expected);

    // With none of them present the error lists them in that order.
    TempDir dir;
    const std::vector<fs::path> missing = {dir / "a.jar", dir / "b.jar"};
    // When no candidate is present, the error shows the checked list quoted, comma-separated and
    // in the order given.
    auto r = first_engine_jar(missing);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Could not locate tarvik-engine-all.jar. Checked: [\"" + (dir / "a.jar").string() +
                             "\", \"" + (dir / "b.jar").string() + "\"]");
}

TEST(LocateEngineJar, EnvironmentOverride) {
    TempDir dir;
    touch(dir / "res" / "engine" / kJar);
    touch(dir / "not-a-jar.txt");
    fs::create_directory(dir / "folder.jar");
    ASSERT_EQ(mkfifo((dir / "fifo.jar").c_str(), 0600), 0);
    // The fallback that every rejected override must reach: the resource folder's engine/
    // candidate.
    const fs::path fromResources = dir / "res" / "engine" / kJar;

    struct {
        const char* what;
        std::string env;
        fs::path expected;
    } cases[] = {
        {"a file is taken even if it is no jar", (dir / "not-a-jar.txt").string(), dir / "not-a-jar.txt"},
        {"a folder is passed over", (dir / "folder.jar").string(), fromResources},
        {"a FIFO is passed over", (dir / "fifo.jar").string(), fromResources},
        {"a missing file is passed over", (dir / "missing.jar").string(), fromResources},
    };
    for (const auto& c : cases) {
        // Created inside the loop, so each case sets the variable and puts it back before the
        // next.
        ScopedEnv env("TARVIK_ENGINE_JAR", c.env);
        auto r = locate_engine_jar(dir / "res");
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
        EXPECT_EQ(*r, c.expected) << c.what;
    }
}

TEST(LocateEngineJar, EnvironmentValueThatIsNotUnicodeIsPassedOver) {
    TempDir dir;
    const fs::path odd = dir / "odd\xff.jar";
    // The file exists, so only the non-UTF-8 value can explain why the override is left out of the
    // list entirely.
    touch(odd);
    ScopedEnv env("TARVIK_ENGINE_JAR", odd.string());
    auto candidates = engine_jar_candidates(dir / "res");
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates[0], dir / "res" / "engine" / kJar);
}

TEST(LocateEngineJar, ResourceFolderThenWorkingFolderDevelopmentTree) {
    ScopedEnv env("TARVIK_ENGINE_JAR", nullptr);
    TempDir dir;
    fs::create_directories(dir / "tree" / "desktop");
    touch(dir / "tree" / "engine" / "target" / kJar);
    // Placed only under res/resources/engine, not res/engine, so the second resource candidate is
    // the one being exercised.
    touch(dir / "res" / "resources" / "engine" / kJar);

    // From desktop/ the jar is at ../engine/target.
    ScopedCwd cwd(dir / "tree" / "desktop");
    auto fromCwd = locate_engine_jar(std::nullopt);
    ASSERT_TRUE(fromCwd.ok()) << fromCwd.error();
    // The expected path keeps its ../ as written; it is not normalized.
    EXPECT_EQ(*fromCwd, fs::current_path() / "../engine/target/tarvik-engine-all.jar");

    // A resource folder comes before the working folder.
    auto fromRes = locate_engine_jar(dir / "res");
    ASSERT_TRUE(fromRes.ok()) << fromRes.error();
    EXPECT_EQ(*fromRes, dir / "res" / "resources" / "engine" / kJar);
}

TEST(LocateEngineJar, ErrorListsCandidatesInDebugForm) {
    const std::vector<fs::path> odd = {"C:\\Program Files\\x.jar", "/tmp/say \"hi\"\n\t\x01\x7f.jar",
                                       "/tmp/\xff.jar"};
    EXPECT_EQ(debug_path_list(odd),
              "[\"C:\\\\Program Files\\\\x.jar\", \"/tmp/say \\\"hi\\\"\\n\\t\\u{1}\\u{7f}.jar\", "
              "\"/tmp/\xEF\xBF\xBD.jar\"]");
    EXPECT_EQ(debug_path_list({}), "[]");
}

// ---------------------------------------------------------------------------
// locate_java

TEST(LocateJava, CandidatesInOrder) {
    TempDir dir;
    touch(dir / "bin" / "my-java");
    fs::create_directory(dir / "a-folder");
    // Lookup order: TARVIK_JAVA_BIN if it passes the file test, then jre/bin/java in the jar's
    // folder, then the bare name java.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    touch(dir / "with-jre" / "jre" / "bin" / "java");
    fs::create_directories(dir / "no-jre");
    const fs::path withJre = dir / "with-jre" / kJar;
    const fs::path noJre = dir / "no-jre" / kJar;
    const fs::path bundled = dir / "with-jre" / "jre" / "bin" / "java";

    struct {
        const char* what;
        std::optional<std::string> env;
        fs::path jar;
        fs::path expected;
    } cases[] = {
        {"env names a file", (dir / "bin" / "my-java").string(), withJre, dir / "bin" / "my-java"},
        {"env missing, jre beside the jar", (dir / "missing").string(), withJre, bundled},
        {"env a folder", (dir / "a-folder").string(), withJre, bundled},
        {"env a FIFO", (dir / "fifo").string(), noJre, "java"},
        {"env unset, jre beside the jar", std::nullopt, withJre, bundled},
        {"env missing, no jre", (dir / "missing").string(), noJre, "java"},
        {"env not Unicode", (dir / "bin" / "my-java\xff").string(), noJre, "java"},
    };
    // Created after the table so that the non-Unicode case proves the value is dropped even though
    // a file of that name exists.
    touch(dir / "bin" / "my-java\xff");
    for (const auto& c : cases) {
        // Held in a unique_ptr so that a ScopedEnv lives for the whole iteration, whether it sets
        // the variable or unsets it.
        std::unique_ptr<ScopedEnv> env = c.env ? std::make_unique<ScopedEnv>("TARVIK_JAVA_BIN", *c.env)
                                               : std::make_unique<ScopedEnv>("TARVIK_JAVA_BIN", nullptr);
        auto bridge = new_engine_bridge(c.jar);
        EXPECT_EQ(locate_java(*bridge), c.expected) << c.what;
    }
}

TEST(LocateJava, RelativeJarLooksBesideItInTheWorkingFolder) {
    ScopedEnv env("TARVIK_JAVA_BIN", nullptr);
    TempDir dir;
    touch(dir / "jre" / "bin" / "java");
    ScopedCwd cwd(dir.path());
    // A jar named relatively gives a relative launcher path, found because the working folder
    // holds jre/bin/java. For the jar /, nothing exists at /jre/bin/java, so the bare name is
    // returned.
    EXPECT_EQ(locate_java(*new_engine_bridge(kJar)), fs::path("jre/bin/java"));
    EXPECT_EQ(locate_java(*new_engine_bridge("/")), fs::path("java"));
}

TEST(NewEngineBridge, StoresDisplayFormOfJarPath) {
    EXPECT_EQ(new_engine_bridge(R"(\\?\C:\Tarvik\engine.jar)")->jar_path(), fs::path(R"(C:\Tarvik\engine.jar)"));
    EXPECT_EQ(new_engine_bridge("/opt/tarvik/engine.jar")->jar_path(), fs::path("/opt/tarvik/engine.jar"));
}

}  // namespace
}  // namespace tarvik
