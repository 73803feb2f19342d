// What the updater's tests build at run time: minisign key pairs and
// signatures (the minisign tool), a loopback web server over HTTPS with a
// certificate made by openssl (or plain HTTP), small installation trees and
// update packages, and listings that show whether anything on disk changed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/render_test_support.h"
#include "support/test_paths.h"

namespace tarvik::test {

// Runs a command through /bin/sh; answers its exit status (-1 when it could
// not run). Standard output and error go to `output` when given.
int run_shell(const std::string& command, std::string* output = nullptr);

struct SigningKey {
    std::filesystem::path publicFile;
    std::filesystem::path secretFile;
    std::string setting;  // Base64 of the public-key file, as the build takes it
};

// A new password-less key pair in `dir` (minisign -G -W).
SigningKey make_signing_key(const std::filesystem::path& dir, const std::string& name);

// Signs `file` (minisign -S) and answers the .minisig text. `legacy` signs
// the file itself instead of its hash.
std::string sign_file(const SigningKey& key, const std::filesystem::path& file,
                      const std::string& trustedComment, bool legacy = false);

// update_server.py serving `root`, over HTTPS with a certificate for
// 127.0.0.1 made at start, or over plain HTTP. Killed by the destructor.
class LoopbackServer {
public:
    enum class Mode { Https, PlainHttp };
    LoopbackServer(std::filesystem::path root, Mode mode);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port><path>" (or http://).
    std::string url(const std::string& path) const;
    // The certificate to trust (HTTPS only).
    const std::filesystem::path& ca() const { return cert_; }

private:
    TempDir work_;
    std::filesystem::path cert_;
    bool tls_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A TCP port on 127.0.0.1 where nothing listens.
int closed_loopback_port();

// A minimal installed tree: bin/tarvik (an executable script printing
// `marker`), lib/tarvik/engine/tarvik-engine-all.jar, lib/tarvik/pdfium/
// libpdfium.so, share/applications/com.morvane.tarvik.desktop, each holding
// `marker`, and a relative link lib/tarvik/engine/current.jar.
void write_install_tree(const std::filesystem::path& root, const std::string& marker);

// tar -czf of the tree's contents ("./bin/...").
void pack_tree(const std::filesystem::path& tree, const std::filesystem::path& archive);

// Every entry under `root`: relative path -> type, mode and content (files)
// or target (links). Equal listings mean nothing on disk changed.
std::map<std::string, std::string> tree_listing(const std::filesystem::path& root);

}  // namespace tarvik::test
