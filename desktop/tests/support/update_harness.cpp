/*
 * Wraps the tools the updater tests run. Commands run through a shell, and minisign makes keys and
 * signatures. A python3 update server is spawned with an openssl certificate, and small install
 * trees are written and packed with tar. tree_listing snapshots a folder, so the same snapshot
 * taken before and after an action shows whether anything changed. Any failure of a tool becomes a
 * std::runtime_error carrying the tool's merged output, so a test stops at the first broken step.
 */
#include "support/update_harness.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "render/image_codec.h"
#include "support/fake_engine_harness.h"

extern char** environ;

namespace tarvik::test {

namespace fs = std::filesystem;

namespace {

// Turns a failed step into an exception, so no caller has to check a status.
void must(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

// Parent folders are created first, and any earlier content is truncated.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

int run_shell(const std::string& command, std::string* output) {
    // The " 2>&1" makes the pipe carry standard error as well, so one string holds all of a tool's
    // messages.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
    if (!pipe) return -1;
    std::array<char, 4096> buf{};
    std::string text;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe.get())) text.append(buf.data(), n);
    // release() hands the FILE to this explicit pclose, so the deleter does not close it a second
    // time; pclose gives the wait status.
    int status = ::pclose(pipe.release());
    if (output) *output = text;
    // A normal exit of 1 answers 1; a command ended by a signal answers -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SigningKey make_signing_key(const fs::path& dir, const std::string& name) {
    SigningKey key{dir / (name + ".pub"), dir / (name + ".key"), ""};
    std::string out;
    // -W makes a key without a password and -f overwrites an existing pair, so the same name can
    // be reused.
    must(run_shell("minisign -G -W -f -p " + shell_quote(key.publicFile) + " -s " + shell_quote(key.secretFile),
                   &out) == 0,
         "minisign -G failed: " + out);
    std::string pub = read_file(key.publicFile);
    // The whole public-key file, comment line included, is encoded, not only its key line.
    key.setting = base64_encode(reinterpret_cast<const std::uint8_t*>(pub.data()), pub.size());
    return key;
}

std::string sign_file(const SigningKey& key, const fs::path& file, const std::string& trustedComment,
                      bool legacy) {
    fs::path sig = file.string() + ".minisig";
    std::error_code ec;
    // An old signature is removed first, so the text returned can only come from this run.
    fs::remove(sig, ec);
    std::string out;
    // Standard input comes from /dev/null, so minisign can never wait on the terminal.
    must(run_shell("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_quote(key.secretFile) +
                       " -m " + shell_quote(file) + " -x " + shell_quote(sig) + " -t " +
                       shell_quote(trustedComment) + " </dev/null",
                   &out) == 0,
         "minisign -S failed: " + out);
    return read_file(sig);
}

LoopbackServer::LoopbackServer(fs::path root, Mode mode) : tls_(mode == Mode::Https) {
    // work_ is built before this body runs, so its folder already exists for the port file and the
    // certificate.
    fs::path portFile = work_ / "port";
    std::vector<std::string> args = {"python3", (tests_dir() / "fakes" / "update_server.py").string(),
                                     root.string(), portFile.string()};
    if (tls_) {
        cert_ = work_ / "cert.pem";
        fs::path keyFile = work_ / "key.pem";
        std::string out;
        must(run_shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                       " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                           shell_quote(keyFile) + " -out " + shell_quote(cert_),
                       &out) == 0,
             "openssl req failed: " + out);
        args.insert(args.end(), {"--tls", cert_.string(), keyFile.string()});
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawnp searches PATH for python3.
    must(::posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) == 0, "cannot start python3");
    // The server writes its chosen port into portFile, so the file appearing means it is
    // listening.
    must(wait_until([&] { return fs::exists(portFile); }), "update server did not start");
    port_ = std::stoi(read_file(portFile));
}

LoopbackServer::~LoopbackServer() {
    // The server is killed and then reaped, so no zombie outlives the test.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string LoopbackServer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

int closed_loopback_port() {
    // The socket is bound to port 0, so the kernel picks a free port; it is closed without ever
    // listening, so nothing answers there.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

void write_install_tree(const fs::path& root, const std::string& marker) {
    write_text(root / "bin" / "tarvik", "#!/bin/sh\necho " + marker + "\n");
    // Mode 0755 lets the script run as bin/tarvik.
    fs::permissions(root / "bin" / "tarvik", fs::perms(0755));
    write_text(root / "lib" / "tarvik" / "engine" / "tarvik-engine-all.jar", marker);
    write_text(root / "lib" / "tarvik" / "pdfium" / "libpdfium.so", marker);
    write_text(root / "share" / "applications" / "com.morvane.tarvik.desktop", marker);
    std::error_code ec;
    // create_symlink fails when the link exists, so an earlier link is removed first; the relative
    // target keeps the link valid wherever the tree is moved.
    fs::remove(root / "lib" / "tarvik" / "engine" / "current.jar", ec);
    fs::create_symlink("tarvik-engine-all.jar", root / "lib" / "tarvik" / "engine" / "current.jar");
}

void pack_tree(const fs::path& tree, const fs::path& archive) {
    std::string out;
    // "-C tree ." archives the tree's contents, so each entry starts with "./" rather than with
    // the tree's folder name.
    must(run_shell("tar -czf " + shell_quote(archive) + " -C " + shell_quote(tree) + " .", &out) == 0,
         "tar failed: " + out);
}

std::map<std::string, std::string> tree_listing(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // lstat describes a link itself rather than its target, so a changed link target shows up
        // as a changed entry.
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        // st_mode carries both the type bits and the permissions, so a chmod changes the listing
        // too. Folders list only their mode.
        std::string what = std::to_string(st.st_mode) + " ";
        if (S_ISREG(st.st_mode)) what += read_file(it->path());
        if (S_ISLNK(st.st_mode)) what += fs::read_symlink(it->path()).string();
        out[it->path().lexically_relative(root).string()] = what;
    }
    return out;
}

}  // namespace tarvik::test
