// Downloads over HTTPS only, with libcurl: the protocol is limited to HTTPS
// for the first request and for every redirect, the server's certificate and
// host name are verified, and every transfer has a size limit and time-outs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace tarvik::update {

struct HttpsLimits {
    std::uint64_t maxBytes = 0;   // a larger body is refused
    long connectTimeoutSec = 15;
    long totalTimeoutSec = 60;    // the whole transfer
    long stallTimeoutSec = 30;    // below 1 KiB/s for this long ends the transfer
};

// Where libcurl takes its trusted certificates from. Release builds always
// use the system's store; only a test build names a bundle of its own.
struct HttpsTrust {
    std::optional<std::filesystem::path> caBundle;
};

// Whether the text is an absolute https:// URL (scheme compared ignoring case).
bool is_https_url(const std::string& url);

// The body of a GET, at most limits.maxBytes long. An HTTP status of 400 or
// more, a refused protocol, a certificate problem, a time-out or an oversized
// body is an error naming `what` and the URL.
Result<std::string> https_get(const std::string& url, const std::string& what,
                              const HttpsLimits& limits, const HttpsTrust& trust);

// Same, written to a new file (created exclusively, mode 0600). On failure the
// file is removed.
Status https_download(const std::string& url, const std::string& what,
                      const std::filesystem::path& destination, const HttpsLimits& limits,
                      const HttpsTrust& trust);

}  // namespace tarvik::update
