// Unpacking update packages: the installed tree comes out whole, and every
// entry that could write outside the tree or plant something unsafe refuses
// the whole package with nothing left behind.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/update_harness.h"
#include "update/package_unpack.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarvik::update;
using namespace tarvik::test;

namespace {

// Tests the unpacking of update packages by building tar.gz archives from JSON member lists with a
// Python helper script, unpacking them into a staging tree and inspecting the result on disk. Each
// fixture gets a fresh temporary directory that holds the archive and the staging parent. The tree
// itself is left for the unpacker to create, so if it is missing after a refused package, cleanup
// worked. Success is checked through file contents, permission bits and symlink shape. A refusal
// must carry the error prefix and leave nothing in or beside the staging folder. The path helpers
// safe_entry_path and link_stays_inside are also probed directly.
struct Unpack : ::testing::Test {
    TempDir dir;
    fs::path archive = dir / "package.tar.gz";
    fs::path tree = dir / "staging" / "tree";

    // Only the parent is made here; the refusal tests require fs::exists(tree) to be false
    // afterwards, so the tree must not exist beforehand.
    void SetUp() override { fs::create_directories(dir / "staging"); }

    // Writes `archive` from a JSON array of members (name, optional type, data, mode, target),
    // passed to the helper script as one quoted argument. A nonzero exit fails the test with the
    // script's output; the ASSERT returns only from this helper, so the caller keeps running.
    void make(const json& members) {
        std::string out;
        ASSERT_EQ(run_shell("python3 " + shell_quote((tests_dir() / "fakes" / "make_tar.py").string()) + " " +
                                shell_quote(archive.string()) + " " + shell_quote(members.dump()),
                            &out),
                  0)
            << out;
    }

    // lstat reads a link's own mode rather than its target's. The 07777 mask keeps the permission,
    // set-id and sticky bits and drops the file-type bits.
    mode_t mode_of(const fs::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    }
};

TEST_F(Unpack, TheInstalledTreeComesOutWhole) {
    make(json::array({
        {{"name", "./"}, {"type", "dir"}},
        {{"name", "./bin"}, {"type", "dir"}, {"mode", 0700}},
        {{"name", "./bin/tarvik"}, {"data", "program"}, {"mode", 04755}},
        {{"name", "./lib/tarvik/engine/jre/legal/java.base/LICENSE"}, {"data", "licence"}, {"mode", 0666}},
        {{"name", "./lib/tarvik/engine/jre/legal/java.sql/LICENSE"}, {"type", "symlink"},
         {"target", "../java.base/LICENSE"}},
        {{"name", "lib/tarvik/engine/jar-link"}, {"type", "symlink"}, {"target", "./jre/./legal"}},
    }));
    tarvik::Status s = unpack_update_package(archive, tree);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(read_file(tree / "bin/tarvik"), "program");
    // 04755 in the archive becomes 0755: the set-user-id bit is stripped and the rest of the mode
    // is kept.
    EXPECT_EQ(mode_of(tree / "bin/tarvik"), 0755u) << "set-id bits dropped";
    // The directory was archived as 0700 but is expected as 0755, so directory modes are not taken
    // from the archive as given.
    EXPECT_EQ(mode_of(tree / "bin"), 0755u);
    // 0666 becomes 0644: the group and other write bits are removed.
    EXPECT_EQ(mode_of(tree / "lib/tarvik/engine/jre/legal/java.base/LICENSE"), 0644u) << "no world-writable files";
    // The relative target ../java.base/LICENSE resolves inside the tree, so reading through the
    // link gives the target's text while the entry itself stays a symlink.
    EXPECT_EQ(read_file(tree / "lib/tarvik/engine/jre/legal/java.sql/LICENSE"), "licence");
    EXPECT_TRUE(fs::is_symlink(tree / "lib/tarvik/engine/jre/legal/java.sql/LICENSE"));
    // This entry has no ./ prefix and its target holds ./ segments. Both are normalised, so
    // jar-link reaches jre/legal and java.base is found below it.
    EXPECT_TRUE(fs::is_directory(tree / "lib/tarvik/engine/jar-link/java.base"));
}

TEST_F(Unpack, EntriesThatLeaveTheTreeOrAreNotPlainRefuseThePackage) {
    const json file = {{"name", "bin/tarvik"}, {"data", "program"}};
    struct Case {
        const char* why;
        json member;
    };
    // The last case repeats bin/tarvik with a ./ prefix, so duplicate names must be caught after
    // normalisation, not by comparing raw text.
    const Case cases[] = {
        {"absolute path", {{"name", "/tmp/tarvik-evil"}, {"data", "x"}}},
        {"dot-dot path", {{"name", "../evil"}, {"data", "x"}}},
        {"inner dot-dot path", {{"name", "lib/../../evil"}, {"data", "x"}}},
        {"absolute link", {{"name", "lib/passwd"}, {"type", "symlink"}, {"target", "/etc/passwd"}}},
        {"link climbing out", {{"name", "lib/up"}, {"type", "symlink"}, {"target", "../../outside"}}},
        {"link climbing after a name", {{"name", "lib/up"}, {"type", "symlink"}, {"target", "x/../.."}}},
        {"empty link", {{"name", "lib/empty"}, {"type", "symlink"}, {"target", ""}}},
        {"hard link", {{"name", "lib/hard"}, {"type", "hardlink"}, {"target", "bin/tarvik"}}},
        {"fifo", {{"name", "lib/fifo"}, {"type", "fifo"}}},
        {"device", {{"name", "lib/null"}, {"type", "chardev"}}},
        {"second entry for a path", {{"name", "./bin/tarvik"}, {"data", "other"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each archive pairs a valid file with one offending member, so even with an acceptable
        // entry first the whole package must be rejected.
        make(json::array({file, c.member}));
        tarvik::Status s = unpack_update_package(archive, tree);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().rfind("Update package refused: ", 0), 0u) << s.error();
        // The tree directory as a whole must be gone, not only the bad entry.
        EXPECT_FALSE(fs::exists(tree)) << "the half-unpacked tree is removed";
        // These are the places the escaping names would have written to: beside staging, inside
        // staging, and the absolute /tmp path.
        EXPECT_FALSE(fs::exists(dir / "evil") || fs::exists(dir / "staging" / "evil") ||
                     fs::exists("/tmp/tarvik-evil"));
    }
}

// Each link passes on its own (lib/x/c pointing to .. lands in lib), but writing lib/x/c/planted
// would pass through it. The error names the entry as archived, and nothing may appear where the
// link leads.
TEST_F(Unpack, WritingThroughALinkInsideTheTreeIsRefused) {
    // Each link stays inside, but a later file may not be written through one.
    make(json::array({
        {{"name", "lib/x"}, {"type", "dir"}},
        {{"name", "lib/x/c"}, {"type", "symlink"}, {"target", ".."}},
        {{"name", "lib/x/c/planted"}, {"data", "x"}},
    }));
    tarvik::Status s = unpack_update_package(archive, tree);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().find("cannot write \"lib/x/c/planted\""), std::string::npos) << s.error();
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_FALSE(fs::exists(dir / "staging" / "planted"));
}

TEST_F(Unpack, WhatIsNotATarGzIsRefused) {
    // An empty file and plain text must both fail; only failure and the absent tree are checked,
    // not the message.
    for (const char* content : {"", "just some text, not an archive"}) {
        std::ofstream(archive, std::ios::binary | std::ios::trunc) << content;
        tarvik::Status s = unpack_update_package(archive, tree);
        ASSERT_FALSE(s.ok()) << content;
        EXPECT_FALSE(fs::exists(tree));
    }
    // A valid archive with no members gets its own exact message.
    make(json::array());
    EXPECT_EQ(unpack_update_package(archive, tree).error(), "Update package refused: the archive is empty");
}

TEST(SafeEntryPath, NormalisesPlainPathsAndRefusesTheRest) {
    // Leading ./ is dropped and a doubled slash collapses; "./" alone becomes the empty path, the
    // tree root.
    EXPECT_EQ(safe_entry_path("./bin//tarvik").value(), fs::path("bin/tarvik"));
    EXPECT_EQ(safe_entry_path("./").value(), fs::path());
    for (const char* bad : {"", "/bin/tarvik", "bin/../../x", ".."}) EXPECT_FALSE(safe_entry_path(bad).ok()) << bad;
    // The link sits in a/b, so ../../c climbs to the root and then enters c, which stays inside.
    // One more .. would leave the tree.
    EXPECT_TRUE(link_stays_inside("a/b/link", "../../c"));
    EXPECT_FALSE(link_stays_inside("a/b/link", "../../../c"));
    // A top-level link has the root as its folder, so any leading .. leaves the tree, while a
    // plain relative target stays.
    EXPECT_FALSE(link_stays_inside("link", "../c"));
    EXPECT_TRUE(link_stays_inside("link", "c/d"));
}

}  // namespace
