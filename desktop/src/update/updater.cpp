/*
 * Checks for a newer release and installs it in place of the running installation.
 * check_for_update refuses without a signing key, fetches the manifest over HTTPS, parses it for
 * this platform and compares versions; UpdateOperations keeps that result under its lock for a
 * later download_and_install. download_and_install_update runs one install at a time. It checks
 * the version, URL and installation folder, downloads into a private staging folder beside the
 * installation, and verifies the minisign signature and the signed version and platform. It then
 * unpacks and checks the new tree, swaps it in and lets the staging folder be removed along with
 * the old version.
 */
#include "update/updater.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <system_error>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/build_info.h"
#include "common/child_process.h"
#include "common/paths.h"
#include "common/uuid.h"
#include "update/minisign.h"
#include "update/package_unpack.h"
#include "update/semver.h"
#include "update/update_settings.h"

namespace tarvik::update {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Taken with try_lock, so a second install at the same time is refused at once rather than queued.
std::mutex g_installLock;        // one install at a time
std::mutex g_programLock;
// Set only after a successful swap; while it is empty, restart_program execs /proc/self/exe.
std::optional<fs::path> g_installedProgram;  // guarded by g_programLock

Result<MinisignPublicKey> configured_key(const UpdaterConfig& config) {
    if (config.publicKey.empty()) {
        return err("Updates are not configured in this build: no update signing key was set");
    }
    return parse_minisign_public_key_setting(config.publicKey);
}

// Whether `release` is newer than `current`; an unreadable version is an error.
Result<bool> is_newer(const std::string& release, const std::string& current) {
    auto r = parse_semver(release);
    if (!r) return err("Release manifest version: " + r.error());
    auto c = parse_semver(current);
    if (!c) return err("Running version: " + c.error());
    // Only a strictly greater version counts, so the same version, even with a different build
    // part, is not offered.
    return compare_semver(*r, *c) > 0;
}

// Removes a folder with everything in it when the guard ends.
class RemoveOnExit {
public:
    explicit RemoveOnExit(fs::path p) : path_(std::move(p)) {}
    ~RemoveOnExit() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    fs::path path_;
};

Status check_writable(const fs::path& root) {
    // Both must be writable: the swap renames the folder inside its parent, and the staging folder
    // is created in the parent.
    for (const fs::path& p : {root, root.parent_path()}) {
        if (::access(p.c_str(), W_OK) != 0) {
            return err("Cannot install the update: the installation folder " + path_to_string(root) +
                       " is not writable by this user (" + path_to_string(p) + ": " + os_error_text(errno) +
                       "). Update Tarvik with the system's package manager, or install it in a folder you own.");
        }
    }
    return ok_status();
}

// Every entry of the installation outside its resource folder must be part
// of the new tree too: otherwise the folder is shared with other software
// (such as /usr) or holds the user's own files, and swapping it would lose them.
Status check_own_folder(const fs::path& root, const fs::path& tree) {
    std::error_code ec;
    // Every path under the installation must exist at the same relative path in the new tree.
    // symlink_status lets a link count even when its target is missing, and linked folders are not
    // entered.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) return err("Cannot install the update: cannot read " + path_to_string(root) + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return err("Cannot install the update: cannot read " + path_to_string(root) + ": " + ec.message());
        fs::path rel = it->path().lexically_relative(root);
        // The resource folder itself is still checked but not entered, so its contents may differ
        // between versions.
        if (rel == fs::path("lib") / "tarvik") it.disable_recursion_pending();
        if (fs::symlink_status(tree / rel, ec).type() == fs::file_type::not_found) {
            return err("Cannot install the update: the installation folder " + path_to_string(root) +
                       " holds files that are not part of Tarvik (" + path_to_string(rel) +
                       "). Update Tarvik with the system's package manager.");
        }
    }
    return ok_status();
}

Status check_tree_complete(const fs::path& tree) {
    struct stat st {};
    fs::path program = tree / "bin" / "tarvik";
    // stat follows links, so bin/tarvik may be a link, provided it ends at a regular file the
    // owner can execute.
    if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR)) {
        return err("Update package refused: it holds no program bin/tarvik");
    }
    std::error_code ec;
    if (!fs::is_directory(tree / "lib" / "tarvik", ec)) {
        return err("Update package refused: it holds no resource folder lib/tarvik");
    }
    return ok_status();
}

// The engine's class-data archive names the jar by its path and belongs to
// the runtime that made it, so a new version's archive is made once it lies
// at its final place, by the new version's own training script and runtime,
// as an install does. Best effort: the script leaves no archive when its run
// fails, and the engine then starts without one, only slower.
void train_engine_archive(const fs::path& root) {
    const fs::path engine = root / "lib" / "tarvik" / "engine";
    const fs::path script = engine / "train-cds.sh";
    struct stat st {};
    // A missing script, or one that is itself a link, skips training.
    if (::lstat(script.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    auto child = spawn_child({"bash", script.string(), (engine / "jre" / "bin" / "java").string(),
                              (engine / "tarvik-engine-all.jar").string(),
                              (engine / "tarvik-engine-all.jsa").string()},
                             nullptr, ChildStderr::kDiscard);
    if (!child) return;
    ::close(child->stdinFd);
    char buf[4096];
    while (true) {
        ssize_t n = ::read(child->stdoutFd, buf, sizeof buf);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(child->stdoutFd);
    while (::waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Puts `tree` in the place of `root` with one atomic exchange; where the file
// system cannot exchange, with two renames (the second undone on failure).
// Afterwards the old installation lies at `tree`.
Status swap_in(const fs::path& root, const fs::path& tree, const fs::path& spare) {
    // The exchange swaps both names in one step, so root always names a complete installation.
    if (::renameat2(AT_FDCWD, tree.c_str(), AT_FDCWD, root.c_str(), RENAME_EXCHANGE) == 0) {
        return ok_status();
    }
    // Only errors meaning the exchange is unsupported lead to the two renames; any other error
    // leaves both folders as they were.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return err("Cannot install the update: swapping in the new version failed: " + os_error_text(errno));
    }
    if (::rename(root.c_str(), spare.c_str()) != 0) {
        return err("Cannot install the update: moving the old version aside failed: " + os_error_text(errno));
    }
    if (::rename(tree.c_str(), root.c_str()) != 0) {
        // errno is saved because the undoing rename may overwrite it; that rename's own result is
        // ignored.
        int e = errno;
        ::rename(spare.c_str(), root.c_str());
        return err("Cannot install the update: moving the new version in failed: " + os_error_text(e));
    }
    ::rename(spare.c_str(), tree.c_str());
    return ok_status();
}

}  // namespace

UpdaterConfig default_updater_config() {
    UpdaterConfig c;
    c.endpoint = kUpdateEndpoint;
    c.publicKey = kUpdatePublicKey;
    c.currentVersion = std::string(kAppVersion);
    c.platform = build_platform();
    // An empty bundle setting leaves caBundle unset, so libcurl's default certificate store is
    // used.
    if (kUpdateTestCaBundle[0] != '\0') c.trust.caBundle = fs::path(kUpdateTestCaBundle);
    return c;
}

ordered_json available_update_json(const AvailableUpdate& update) {
    ordered_json j = ordered_json::object();
    j["version"] = update.version;
    j["currentVersion"] = update.currentVersion;
    // An empty date or notes comes out as JSON null, not empty text; members keep the order
    // written here.
    j["date"] = update.pubDate.empty() ? ordered_json(nullptr) : ordered_json(update.pubDate);
    j["notes"] = update.notes.empty() ? ordered_json(nullptr) : ordered_json(update.notes);
    return j;
}

Result<AvailableUpdate> parse_release_manifest(std::string_view text, const std::string& platform) {
    // With exceptions off, bad JSON gives a discarded value instead of throwing.
    json m = json::parse(text, nullptr, false);
    if (m.is_discarded() || !m.is_object()) return err("Release manifest is not a JSON object");
    // Reads a text member into `out`; an absent optional member leaves it empty.
    auto read_text = [](const json& obj, const char* key, bool required, std::string& out) -> Status {
        auto it = obj.find(key);
        // A null member counts as absent, so "notes": null is accepted but "version": null is
        // refused.
        if (it == obj.end() || it->is_null()) {
            if (required) return err(std::string("Release manifest has no \"") + key + "\"");
            return ok_status();
        }
        if (!it->is_string()) return err(std::string("Release manifest \"") + key + "\" is not a text");
        out = it->get<std::string>();
        return ok_status();
    };
    AvailableUpdate u;
    for (auto [key, required, out] : {std::tuple{"version", true, &u.version}, std::tuple{"notes", false, &u.notes},
                                      std::tuple{"pub_date", false, &u.pubDate}}) {
        if (Status s = read_text(m, key, required, *out); !s) return err(s.error());
    }
    // The version's syntax is checked here so a bad manifest fails at check time; the parsed value
    // is dropped.
    if (auto v = parse_semver(u.version); !v) return err("Release manifest version: " + v.error());
    auto platforms = m.find("platforms");
    // The platform's entry must be an object with text members url and signature; its other
    // members are ignored.
    if (platforms == m.end() || !platforms->is_object() || !platforms->contains(platform) ||
        !(*platforms)[platform].is_object()) {
        return err("Release manifest has no package for " + platform);
    }
    const json& entry = (*platforms)[platform];
    for (auto [key, out] : {std::pair{"url", &u.url}, std::pair{"signature", &u.signature}}) {
        if (Status s = read_text(entry, key, true, *out); !s) return err(s.error());
    }
    return u;
}

Result<std::optional<AvailableUpdate>> check_for_update(const UpdaterConfig& config) {
    if (auto key = configured_key(config); !key) return err(key.error());
    auto body = https_get(config.endpoint, "the release manifest", config.manifestLimits, config.trust);
    if (!body) return err(body.error());
    auto update = parse_release_manifest(*body, config.platform);
    if (!update) return err(update.error());
    update->currentVersion = config.currentVersion;
    auto newer = is_newer(update->version, config.currentVersion);
    if (!newer) return err(newer.error());
    // An up-to-date program is a success with no value, not an error.
    if (!*newer) return std::optional<AvailableUpdate>();
    return std::optional<AvailableUpdate>(std::move(*update));
}

UpdateOperations::UpdateOperations(UpdaterConfig config) : config_(std::move(config)) {}

Result<ordered_json> UpdateOperations::check() {
    auto found = check_for_update(config_);
    if (!found) return err(found.error());
    // The lock is taken only after the network work, so a slow check never holds it; a failed
    // check leaves the previous result in place.
    std::lock_guard<std::mutex> lock(lock_);
    found_ = *found;
    return found_ ? available_update_json(*found_) : ordered_json(nullptr);
}

Result<ordered_json> UpdateOperations::download_and_install() {
    std::optional<AvailableUpdate> update;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The update is copied out so the long install runs without holding the lock.
        update = found_;
    }
    if (!update) return err("No update to install: check for updates first");
    auto installed = download_and_install_update(config_, *update);
    if (!installed) return err(installed.error());
    return ordered_json(nullptr);
}

Result<fs::path> running_installation_root() {
    // The root is two levels above the resource folder: resources at /opt/x/lib/tarvik give
    // /opt/x.
    if (auto resources = installed_resource_dir()) return resources->parent_path().parent_path();
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return err("This copy of Tarvik is not an installed copy (" + path_to_string(exe) +
               "); it cannot update itself");
}

Status check_signed_release(std::string_view trustedComment, const std::string& version,
                            const std::string& platform) {
    std::optional<std::string> signedVersion, signedPlatform;
    std::istringstream words{std::string(trustedComment)};
    // Words are split at whitespace; for "file:a version=2.0.0 platform=p" the values are "2.0.0"
    // and "p", and a later word with the same prefix replaces an earlier one.
    for (std::string word; words >> word;) {
        if (word.rfind("version=", 0) == 0) signedVersion = word.substr(8);
        if (word.rfind("platform=", 0) == 0) signedPlatform = word.substr(9);
    }
    // An absent word never equals the manifest's text, so a comment lacking either is refused. A
    // package signed for another version or platform fails here even when its signature is valid.
    if (signedVersion != version || signedPlatform != platform) {
        return err("Update signature check failed: the signed package is " +
                   (signedVersion ? "version " + *signedVersion : std::string("of no stated version")) +
                   " for " + signedPlatform.value_or("no stated platform") + ", the manifest announces " +
                   version + " for " + platform);
    }
    return ok_status();
}

Result<InstalledUpdate> download_and_install_update(const UpdaterConfig& config,
                                                    const AvailableUpdate& update) {
    std::unique_lock<std::mutex> busy(g_installLock, std::try_to_lock);
    if (!busy.owns_lock()) return err("An update is already being installed");

    auto key = configured_key(config);
    if (!key) return err(key.error());
    // The version is checked again because update may come from any caller, not only
    // check_for_update.
    auto newer = is_newer(update.version, config.currentVersion);
    if (!newer) return err(newer.error());
    if (!*newer) {
        return err("Refusing update v" + update.version + ": it is not newer than the running version " +
                   config.currentVersion);
    }
    if (!is_https_url(update.url)) {
        return err("Refusing to download the update package from " + update.url +
                   ": only HTTPS addresses are allowed");
    }
    auto sig = parse_minisign_signature(update.signature);
    if (!sig) return err(sig.error());

    fs::path root;
    if (config.installRoot) {
        std::error_code ec;
        // weakly_canonical resolves links and "..", so root names the real folder to be swapped;
        // it counts as an installation only if it holds lib/tarvik.
        root = fs::weakly_canonical(*config.installRoot, ec);
        if (ec || !fs::is_directory(root / "lib" / "tarvik", ec)) {
            return err("This copy of Tarvik is not an installed copy (" + path_to_string(*config.installRoot) +
                       "); it cannot update itself");
        }
    } else {
        auto found = running_installation_root();
        if (!found) return err(found.error());
        root = *found;
    }
    // An installation at "/" has no parent to stage in or rename within, so it is refused.
    if (root.parent_path() == root || root.filename().empty()) {
        return err("Cannot install the update: Tarvik is installed at the file system's root");
    }
    if (Status w = check_writable(root); !w) return err(w.error());

    // Everything happens in a private folder beside the installation (the same
    // file system, so the swap is one rename) that is removed at the end,
    // whatever happens: after a swap it holds the old version.
    fs::path staging = root.parent_path() / (".tarvik-update-" + new_uuid_v4());
    if (Status made = create_private_dir(staging); !made) {
        return err("Cannot install the update: cannot create " + path_to_string(staging) + ": " + made.error());
    }
    // The guard is made as soon as the folder exists, so every later return, success included,
    // removes staging and all it holds.
    RemoveOnExit cleanup(staging);
    fs::path package = staging / "package.tar.gz";
    fs::path tree = staging / "tree";

    // The download limit is also the largest file verify_minisign_file accepts for a legacy
    // signature, so any package that downloads can be checked.
    if (Status s = https_download(update.url, "the update package", package, config.packageLimits, config.trust);
        !s) {
        return err(s.error());
    }
    if (Status s = verify_minisign_file(*key, *sig, package, config.packageLimits.maxBytes); !s) {
        return err(s.error());
    }
    if (Status s = check_signed_release(sig->trustedComment, update.version, config.platform); !s) {
        return err(s.error());
    }
    // Nothing is unpacked before the signature and the signed version and platform have passed.
    if (Status s = unpack_update_package(package, tree); !s) return err(s.error());
    if (Status s = check_tree_complete(tree); !s) return err(s.error());
    if (Status s = check_own_folder(root, tree); !s) return err(s.error());

    struct stat rootStat {};
    // The new tree takes the old folder's permission bits, so the swap keeps the installation
    // folder's mode; if stat fails, the 0755 set by unpacking stays.
    if (::stat(root.c_str(), &rootStat) == 0) ::chmod(tree.c_str(), rootStat.st_mode & 0777);
    // spare lies inside staging, so on both swap paths the old version ends up there and the
    // cleanup guard removes it.
    if (Status s = swap_in(root, tree, staging / "previous"); !s) return err(s.error());
    // Training runs after the swap because the archive names the jar by its final path; its
    // failure does not fail the install.
    train_engine_archive(root);

    InstalledUpdate done{update.version, root, root / "bin" / "tarvik"};
    {
        std::lock_guard<std::mutex> lock(g_programLock);
        // Recorded so restart_program execs the new program instead of /proc/self/exe.
        g_installedProgram = done.program;
    }
    return done;
}

Status restart_program(const std::vector<std::string>& args) {
    fs::path program = "/proc/self/exe";
    {
        std::lock_guard<std::mutex> lock(g_programLock);
        if (g_installedProgram) program = *g_installedProgram;
    }
    std::vector<std::string> argvText = args.empty() ? std::vector<std::string>{"tarvik"} : args;
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // execv returns only on failure, so errno here says why the restart failed.
    return err("Could not restart Tarvik (" + path_to_string(program) + "): " + os_error_text(errno));
}

}  // namespace tarvik::update
