// The updater end to end against loopback web servers, with minisign keys and
// signatures made at test time: a signed newer release is installed into a
// small installation tree and the new program is handed back for the restart;
// every bad release, address or installation is refused with nothing on disk
// changed.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/update_harness.h"
#include "update/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarvik::update;
using namespace tarvik::test;

namespace {

// Runs the updater end to end. Each fixture builds a temporary base holding a web root served by
// an HTTPS and a plain-HTTP loopback server, two signing keys, and an installed tree at
// opt/tarvik, and points an UpdaterConfig at the HTTPS manifest with version 1.4.0. publish packs
// a new tree, signs it together with a text naming version and platform, and rewrites latest.json.
// check_for_update reads that manifest; download_and_install_update fetches, verifies and installs
// the package. Refusal cases compare a listing of the whole base before and after. kPlatform is
// the one platform key in every manifest and package name.
constexpr const char* kPlatform = "linux-x86_64";

struct Updater : ::testing::Test {
    TempDir base;
    fs::path web = base / "web";
    fs::path opt = base / "opt";
    fs::path root = opt / "tarvik";
    // The config trusts only `key`; `other` exists to sign releases that must be refused as signed
    // by another key.
    SigningKey key = make_signing_key(base.path(), "release");
    SigningKey other = make_signing_key(base.path(), "other");
    // Both servers serve the same web folder, so one file can be reached over either scheme.
    LoopbackServer https{web, LoopbackServer::Mode::Https};
    LoopbackServer http{web, LoopbackServer::Mode::PlainHttp};
    UpdaterConfig config;

    // The endpoint and CA bundle come from the running HTTPS server, which lets the client trust
    // its certificate; both connect timeouts are bounded at 5 seconds.
    void SetUp() override {
        fs::create_directories(web / "download");
        write_install_tree(root, "old");
        config.endpoint = https.url("/download/latest.json");
        config.publicKey = key.setting;
        config.currentVersion = "1.4.0";
        config.platform = kPlatform;
        config.trust.caBundle = https.ca();
        config.installRoot = root;
        config.manifestLimits.connectTimeoutSec = config.packageLimits.connectTimeoutSec = 5;
    }

    // Builds, packs and signs a release and publishes its manifest. The
    // package's URL is https://.../download/<name> unless `url` is given.
    void publish(const std::string& version, const SigningKey& signer, std::string signedVersion = "",
                 std::string url = "") {
        // By default the signed text names the published version; passing another one makes the
        // signature claim a different version than the manifest.
        if (signedVersion.empty()) signedVersion = version;
        fs::path tree = base / ("tree-" + version);
        write_install_tree(tree, "new " + version);
        // added.txt exists only in the new tree, so finding it after the install shows the new
        // tree replaced the old one.
        std::ofstream(tree / "lib" / "tarvik" / "engine" / "added.txt") << version;
        // Stands in for the engine's training run (the installed-copy test runs the
        // real one): it records the runtime and jar it was given into the archive.
        std::ofstream(tree / "lib" / "tarvik" / "engine" / "train-cds.sh") << "printf '%s\\n' \"$1\" \"$2\" > \"$3\"\n";
        const std::string name = "tarvik-" + version + "-" + kPlatform + ".tar.gz";
        pack_tree(tree, web / "download" / name);
        // The signature covers the package together with the text "version=<v> platform=<p>", so a
        // package can't be reused under another version or platform.
        std::string sig = sign_file(signer, web / "download" / name,
                                    "version=" + signedVersion + " platform=" + kPlatform);
        // A url argument replaces the package address, letting cases point it at plain HTTP, a
        // redirect or a closed port.
        json manifest = {{"version", version},
                         {"notes", "Release " + version},
                         {"pub_date", "2026-03-01T00:00:00Z"},
                         {"platforms",
                          {{kPlatform, {{"url", url.empty() ? https.url("/download/" + name) : url},
                                        {"signature", sig}}}}}};
        std::ofstream(web / "download" / "latest.json", std::ios::trunc) << manifest.dump(2);
    }

    // Parses the manifest directly rather than through check_for_update, and fills in
    // currentVersion from the config, since the manifest does not carry it. Install tests can then
    // run even when the check refused or found nothing.
    AvailableUpdate published() {
        auto u = parse_release_manifest(read_file(web / "download" / "latest.json"), kPlatform);
        EXPECT_TRUE(u.ok()) << u.error();
        u->currentVersion = config.currentVersion;
        return *u;
    }
};

TEST_F(Updater, ASignedNewerReleaseInstallsAndHandsBackTheNewProgram) {
    publish("1.5.0", key);
    auto found = check_for_update(config);
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found->has_value());
    // ordered_json makes the key order part of the expectation: version, currentVersion, date,
    // notes.
    EXPECT_EQ(available_update_json(**found),
              (nlohmann::ordered_json{{"version", "1.5.0"}, {"currentVersion", "1.4.0"}, {"date", "2026-03-01T00:00:00Z"},
                    {"notes", "Release 1.5.0"}}));

    auto installed = download_and_install_update(config, **found);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(installed->version, "1.5.0");
    EXPECT_EQ(installed->program, root / "bin" / "tarvik");
    std::string out;
    // The new tree was written with the label "new 1.5.0", and running the installed program must
    // print it.
    EXPECT_EQ(run_shell(shell_quote(installed->program.string()), &out), 0);
    EXPECT_EQ(out, "new 1.5.0\n");
    EXPECT_EQ(read_file(root / "lib/tarvik/engine/added.txt"), "1.5.0");
    // current.jar stays a relative link to the jar name, so the link still resolves after the tree
    // is moved into place.
    EXPECT_EQ(fs::read_symlink(root / "lib/tarvik/engine/current.jar"), "tarvik-engine-all.jar");
    // The engine's class-data archive is made for the jar at its final path.
    const fs::path engine = root / "lib/tarvik/engine";
    // The archive lists the runtime and jar at their final paths under root, so the training ran
    // after the move, not in staging.
    EXPECT_EQ(read_file(engine / "tarvik-engine-all.jsa"),
              (engine / "jre/bin/java").string() + "\n" + (engine / "tarvik-engine-all.jar").string() + "\n");
    // Nothing but the installation is left beside it: no staging folder, no old tree.
    std::vector<std::string> beside;
    // Only the installation itself may remain in opt, so any staging folder or kept old tree would
    // fail this.
    for (auto& e : fs::directory_iterator(opt)) beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"tarvik"});

    // Now up to date.
    config.currentVersion = "1.5.0";
    // With the running version equal to the published one, the check succeeds but yields an empty
    // optional.
    auto again = check_for_update(config);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_FALSE(again->has_value());
}

// UpdateOperations keeps what its last check found. Installing needs a prior check that found
// something, and a check that found nothing leaves nothing to install.
TEST_F(Updater, TheOperationsInstallWhatTheLastCheckFound) {
    UpdateOperations ops(config);
    auto early = ops.download_and_install();
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error(), "No update to install: check for updates first");

    publish("1.4.0", key);
    auto none = ops.check();
    ASSERT_TRUE(none.ok()) << none.error();
    // An up-to-date check answers JSON null rather than failing.
    EXPECT_TRUE(none->is_null());
    EXPECT_FALSE(ops.download_and_install().ok()) << "an up-to-date check leaves nothing to install";

    publish("1.5.0", key);
    auto found = ops.check();
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ((*found)["version"], "1.5.0");
    auto installed = ops.download_and_install();
    ASSERT_TRUE(installed.ok()) << installed.error();
    // A successful install answers null; the installed tree is then checked on disk.
    EXPECT_TRUE(installed->is_null());
    EXPECT_EQ(read_file(root / "lib/tarvik/engine/added.txt"), "1.5.0");

    // The restart after the install runs the newly installed program in
    // this process's place (a child process stands in for the program).
    int out[2];
    // The child sends its stdout into the pipe and replaces itself through restart_program. The
    // parent reads what the new program prints.
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        (void)restart_program({"tarvik"});
        _exit(99);  // restart_program only returns when the exec failed
    }
    ::close(out[1]);
    std::string printed;
    char buf[256];
    // The loop reaches EOF only because the parent closed its own write end and the child's copy
    // closes when the exec'd program exits.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) printed.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 0 rather than the child's 99 shows the exec succeeded, and the printed label shows
    // it ran the newly installed program.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(printed, "new 1.5.0\n");
}

TEST_F(Updater, ALegacySignatureIsAcceptedToo) {
    publish("1.5.0", key);
    fs::path pkg = web / "download" / "tarvik-1.5.0-linux-x86_64.tar.gz";
    AvailableUpdate u = published();
    // The final true asks for the legacy signature form; it replaces the manifest's signature in
    // the update passed to the install.
    u.signature = sign_file(key, pkg, "version=1.5.0 platform=linux-x86_64", true);
    auto installed = download_and_install_update(config, u);
    ASSERT_TRUE(installed.ok()) << installed.error();
}

TEST_F(Updater, BadReleasesAddressesAndInstallationsAreRefusedWithNothingChanged) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // The check's outcome: "update", "none", or a text its error contains.
        std::string check;
        std::string install;  // a text the install's error contains
    };
    const std::string pkg = "tarvik-1.5.0-linux-x86_64.tar.gz";
    // `check` is "update", "none" or a text the check's error must contain; `install` is a text
    // the install's error must contain.
    const Case cases[] = {
        {"tampered byte",
         [&] {
             publish("1.5.0", key);
             std::fstream f(web / "download" / pkg, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(100);
             // One byte at offset 100 is overwritten after signing, so the package no longer
             // matches its signature while the manifest still looks valid.
             f.put('\x5a');
         },
         "update", "the signature does not match the package"},
        {"another key", [&] { publish("1.5.0", other); }, "update", "signed with another key"},
        {"same version", [&] { publish("1.4.0", key); }, "none", "not newer than the running version 1.4.0"},
        {"older version", [&] { publish("1.3.9", key); }, "none", "not newer than the running version 1.4.0"},
        {"old package announced as new", [&] { publish("1.5.0", key, "1.3.0"); }, "update",
         "the signed package is version 1.3.0"},
        {"plain-HTTP package address",
         [&] { publish("1.5.0", key, "", http.url("/download/" + pkg)); }, "update", "only HTTPS addresses"},
        {"redirect to plain HTTP",
         [&] {
             publish("1.5.0", key, "", https.url("/download/moved.tar.gz"));
             // redirects.json maps the moved path to the plain-HTTP copy, so the HTTPS request is
             // redirected to HTTP, which must be refused.
             std::ofstream(web / "redirects.json")
                 << json{{"/download/moved.tar.gz", http.url("/download/" + pkg)}}.dump();
         },
         "update", "only HTTPS is allowed"},
        {"plain-HTTP manifest",
         [&] {
             // The manifest is fetched over plain HTTP too, so the check fails before any package
             // address is looked at.
             publish("1.5.0", key, "", http.url("/download/" + pkg));
             config.endpoint = http.url("/download/latest.json");
         },
         "only HTTPS addresses", "only HTTPS addresses"},
        {"server down",
         [&] {
             // closed_loopback_port gives a port with no listener, so both the manifest and the
             // package fail to connect.
             std::string down = "https://127.0.0.1:" + std::to_string(closed_loopback_port());
             publish("1.5.0", key, "", down + "/download/" + pkg);
             config.endpoint = down + "/download/latest.json";
         },
         "Could not download the release manifest", "Could not download the update package"},
        {"certificate not trusted",
         [&] {
             publish("1.5.0", key);
             // With no CA bundle the test server's certificate can't be verified, so both
             // downloads fail.
             config.trust.caBundle.reset();
         },
         "Could not download the release manifest", "Could not download the update package"},
        {"foreign files in the installation folder",
         [&] {
             publish("1.5.0", key);
             // One stray file under share makes the installation folder refuse the install, and
             // the error names the file.
             std::ofstream(root / "share" / "notes.txt") << "mine";
         },
         "update", "holds files that are not part of Tarvik (share/notes.txt)"},
        {"not an installed copy",
         [&] {
             publish("1.5.0", key);
             // Pointing at bin makes the root not an installed copy, even though the check still
             // succeeds.
             config.installRoot = root / "bin";
         },
         "update", "is not an installed copy"},
        {"no update key in this build",
         [&] {
             publish("1.5.0", key);
             config.publicKey.clear();
         },
         "Updates are not configured in this build", "Updates are not configured in this build"},
    };
    // The config is reset and redirects.json removed before each case, so one case's arrangement
    // can't leak into the next.
    const UpdaterConfig original = config;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config = original;
        fs::remove(web / "redirects.json");
        c.arrange();
        // The listing is taken after arranging, so only what the check and the install do is
        // compared.
        const auto before = tree_listing(base.path());

        auto checked = check_for_update(config);
        if (c.check == "update") {
            ASSERT_TRUE(checked.ok()) << checked.error();
            EXPECT_TRUE(checked->has_value());
        } else if (c.check == "none") {
            ASSERT_TRUE(checked.ok()) << checked.error();
            EXPECT_FALSE(checked->has_value());
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_NE(checked.error().find(c.check), std::string::npos) << checked.error();
        }
        // The install uses published() rather than the check's result, so it runs even when the
        // check failed or found nothing.
        auto installed = download_and_install_update(config, published());
        ASSERT_FALSE(installed.ok());
        EXPECT_NE(installed.error().find(c.install), std::string::npos) << installed.error();
        EXPECT_EQ(tree_listing(base.path()), before) << "something changed on disk";
    }
}

TEST_F(Updater, AnInstallationTheUserCannotWriteIsRefused) {
    publish("1.5.0", key);
    const auto before = tree_listing(base.path());
    AvailableUpdate update = published();
    // As root every folder is writable: the install runs as "nobody" in a
    // child process, over a tree that only root may write.
    ::chmod(base.path().c_str(), 0755);
    // As root every folder is writable, so only a non-root run makes opt read-only here. The base
    // is opened to 0755 so the drop to user 65534 can still reach the tree.
    if (::geteuid() != 0) ::chmod(opt.c_str(), 0555);
    // EXPECT_EXIT runs the block in a child process. Exit 2 means the user change failed, and 3
    // means the install was refused; only 3 with the message passes.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(2);
            auto r = download_and_install_update(config, update);
            std::fprintf(stderr, "%s\n", r.ok() ? "installed" : r.error().c_str());
            _exit(r.ok() ? 0 : 3);
        },
        ::testing::ExitedWithCode(3), "the installation folder .* is not writable by this user");
    ::chmod(opt.c_str(), 0755);
    // opt was made writable again before this listing, so the comparison sees only what the
    // install did.
    EXPECT_EQ(tree_listing(base.path()), before);
}

}  // namespace

namespace {

TEST(ReleaseManifest, PicksThisPlatformAndRefusesWhatIsMalformed) {
    const json entry = {{"url", "https://h/p.tar.gz"}, {"signature", "sig"}};
    // Only the entry for kPlatform is used; the linux-aarch64 entry, whose url is not HTTPS, is
    // ignored. A missing notes field becomes the empty string.
    auto ok = parse_release_manifest(
        json{{"version", "1.5.0"}, {"platforms", {{"linux-aarch64", {{"url", "x"}, {"signature", "y"}}}, {kPlatform, entry}}}}
            .dump(),
        kPlatform);
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->url, "https://h/p.tar.gz");
    EXPECT_EQ(ok->signature, "sig");
    EXPECT_EQ(ok->notes, "");

    struct Case {
        json manifest;
        std::string error;
    };
    // Each manifest breaks one rule, and the error text must match exactly. A bad version's error
    // wraps parse_semver's own message.
    const Case cases[] = {
        {json::array(), "Release manifest is not a JSON object"},
        {{{"platforms", {{kPlatform, entry}}}}, "Release manifest has no \"version\""},
        {{{"version", 15}, {"platforms", {{kPlatform, entry}}}}, "Release manifest \"version\" is not a text"},
        {{{"version", "v1.5"}, {"platforms", {{kPlatform, entry}}}},
         "Release manifest version: Not a semantic version: \"v1.5\""},
        {{{"version", "1.5.0"}, {"notes", 3}, {"platforms", {{kPlatform, entry}}}},
         "Release manifest \"notes\" is not a text"},
        {{{"version", "1.5.0"}, {"platforms", {{"linux-aarch64", entry}}}},
         "Release manifest has no package for linux-x86_64"},
        {{{"version", "1.5.0"}, {"platforms", {{kPlatform, {{"url", "https://h/p"}}}}}},
         "Release manifest has no \"signature\""},
    };
    for (const Case& c : cases) {
        auto r = parse_release_manifest(c.manifest.dump(), kPlatform);
        ASSERT_FALSE(r.ok()) << c.manifest;
        EXPECT_EQ(r.error(), c.error);
    }
    // Text that is not JSON at all is refused without any message check.
    EXPECT_FALSE(parse_release_manifest("{not json", kPlatform).ok());
}

}  // namespace
