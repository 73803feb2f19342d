// The updater behind the desktop program's "check for updates" and "install
// update": a release manifest fetched over HTTPS, the package downloaded over
// HTTPS, its minisign signature checked against the public key set at build
// time before anything is unpacked, a release not newer than the running
// program refused, then the new tree unpacked beside the installation and
// swapped in with one rename. Any failure leaves the installation as it was.
//
// Release manifest (JSON, at the configured endpoint):
//   {"version": "1.5.0", "notes": "...", "pub_date": "2026-03-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../tarvik-1.5.0-linux-x86_64.tar.gz",
//                                   "signature": "<the .minisig file's text>"}}}
// The signature's trusted comment names what was signed, as whitespace-
// separated key=value words that must include
//   version=<the manifest's version> platform=<os-arch>
// so that an old signed package cannot be passed off as a newer release.
// The package is a tar.gz of the installed tree (bin/, lib/tarvik/, share/).
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "update/https_fetch.h"

namespace tarvik::update {

struct UpdaterConfig {
    std::string endpoint;        // the release manifest's HTTPS address
    std::string publicKey;       // Base64 of a minisign public-key file
    std::string currentVersion;  // the running program's version
    std::string platform;        // this build's key in the manifest ("linux-x86_64")
    HttpsTrust trust;            // a CA bundle only in test builds
    // The installation to update; absent: the one the running program
    // belongs to (<program folder>/..).
    std::optional<std::filesystem::path> installRoot;
    HttpsLimits manifestLimits{64 * 1024, 15, 30, 30};
    HttpsLimits packageLimits{512ull * 1024 * 1024, 15, 30 * 60, 30};
};

// The settings compiled into this build: the endpoint and public key chosen at
// configure time, the program's version and platform, and (test builds only)
// a CA bundle.
UpdaterConfig default_updater_config();

struct AvailableUpdate {
    std::string version;         // the release's version
    std::string currentVersion;  // the running program's version
    std::string notes;           // may be empty
    std::string pubDate;         // may be empty
    std::string url;             // the package's HTTPS address
    std::string signature;       // the .minisig text
};

// What the user interface sees of an update:
// {"version", "currentVersion", "date" (text or null), "notes" (text or null)}.
nlohmann::ordered_json available_update_json(const AvailableUpdate& update);

// Reads a release manifest and picks this platform's package.
Result<AvailableUpdate> parse_release_manifest(std::string_view text, const std::string& platform);

// Fetches the manifest. Answers the release when it is newer than the running
// program, nothing when it is not.
Result<std::optional<AvailableUpdate>> check_for_update(const UpdaterConfig& config);

struct InstalledUpdate {
    std::string version;
    std::filesystem::path installRoot;
    std::filesystem::path program;  // the new program, to be started by restart_program
};

// Downloads, verifies, unpacks and swaps in the release. Refuses, with the
// installation untouched: a release not newer than the running program, an
// address that is not HTTPS, a copy that is not an installed one, an
// installation folder the user cannot write or that holds files that are not
// Tarvik's, a bad signature, an unsafe or incomplete package. One install runs
// at a time.
Result<InstalledUpdate> download_and_install_update(const UpdaterConfig& config,
                                                    const AvailableUpdate& update);

// The desktop program's two updater operations. The check remembers the
// release it found; "download and install" installs that release. Both reach
// the network: call them off the user interface's thread. Thread-safe.
class UpdateOperations {
public:
    explicit UpdateOperations(UpdaterConfig config);
    // The update's JSON form, or null when the running version is current.
    Result<nlohmann::ordered_json> check();
    // Null once the release found by the last check is installed; the
    // program then restarts with restart_program.
    Result<nlohmann::ordered_json> download_and_install();

private:
    std::mutex lock_;
    UpdaterConfig config_;
    std::optional<AvailableUpdate> found_;  // guarded by lock_
};

// The installation the running program belongs to: <program folder>/.. when
// it holds the resource folder lib/tarvik.
Result<std::filesystem::path> running_installation_root();

// The trusted comment names this version and platform (see above).
Status check_signed_release(std::string_view trustedComment, const std::string& version,
                            const std::string& platform);

// Replaces the process with the program again (execv), the newly installed
// one after an update, else /proc/self/exe. Returns only when that failed.
// The caller disposes of its state (engine, session folder) first.
Status restart_program(const std::vector<std::string>& args);

}  // namespace tarvik::update
