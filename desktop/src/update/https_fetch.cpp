/*
 * Fetches one URL over HTTPS with libcurl, into memory for https_get or into a new file for
 * https_download. Both set up a Sink holding the size limit and a write callback, then call
 * transfer, which configures and runs one easy handle. During the transfer, on_data counts each
 * chunk against the limit before handing it to the sink. Afterwards transfer turns the sink's
 * flags and libcurl's result code into one error, checking the size first, then the write, then
 * libcurl.
 */
#include "update/https_fetch.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include "common/build_info.h"
#include "common/paths.h"

namespace tarvik::update {

namespace fs = std::filesystem;

namespace {

// The static is initialised once, on the first call and thread-safely; a failed curl_global_init
// is remembered and refuses every later transfer.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct Sink {
    std::uint64_t maxBytes = 0;
    std::uint64_t received = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    int writeErrno = 0;
    std::function<bool(const char*, std::size_t)> write;
};

// The total is checked before anything is stored, so with maxBytes 100 and 60 already received, a
// 50-byte chunk is dropped whole; returning 0 makes libcurl abort the transfer.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    if (sink->received + n > sink->maxBytes) {
        sink->tooLarge = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    sink->received += n;
    if (!sink->write(data, n)) {
        sink->writeFailed = true;
        sink->writeErrno = errno;
        return 0;
    }
    return n;
}

Status transfer(const std::string& url, const std::string& what, const HttpsLimits& limits,
                const HttpsTrust& trust, Sink& sink) {
    const std::string where = what + " from " + url;
    if (!is_https_url(url)) return err("Refusing to download " + where + ": only HTTPS addresses are allowed");
    if (!curl_ready()) return err("Could not download " + where + ": libcurl could not start");

    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return err("Could not download " + where + ": libcurl could not start");
    // libcurl writes its own message here during curl_easy_perform; it is read below only when the
    // result is not CURLE_OK.
    char errorText[CURL_ERROR_SIZE] = {0};
    const std::string agent = "Tarvik/" + std::string(kAppVersion);
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (trust.caBundle) curl_easy_setopt(h, CURLOPT_CAINFO, trust.caBundle->c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSec);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.totalTimeoutSec);
    // Together with the stall time this ends a transfer that stays below 1024 bytes per second for
    // stallTimeoutSec seconds in a row, 30 by default.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.stallTimeoutSec);
    // This refuses early when the server announces a larger length; on_data enforces the same
    // limit for bodies sent without one.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    // An HTTP status of 400 or more becomes a libcurl error, so an error page is never returned or
    // saved as the body.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    CURLcode rc = curl_easy_perform(h);
    // Checked first because on_data's refusal reaches here as CURLE_WRITE_ERROR, which would
    // otherwise be reported with libcurl's generic text.
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        return err("Refusing " + where + ": larger than " + std::to_string(limits.maxBytes) + " bytes");
    }
    if (sink.writeFailed) return err("Could not save " + where + ": " + os_error_text(sink.writeErrno));
    if (rc != CURLE_OK) {
        std::string detail = errorText[0] ? errorText : curl_easy_strerror(rc);
        if (rc == CURLE_UNSUPPORTED_PROTOCOL) detail += " (only HTTPS is allowed, redirects included)";
        return err("Could not download " + where + ": " + detail);
    }
    return ok_status();
}

}  // namespace

bool is_https_url(const std::string& url) {
    static constexpr std::string_view kScheme = "https://";
    if (url.size() <= kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i]) return false;
    }
    return true;
}

Result<std::string> https_get(const std::string& url, const std::string& what,
                              const HttpsLimits& limits, const HttpsTrust& trust) {
    std::string body;
    Sink sink;
    sink.maxBytes = limits.maxBytes;
    sink.write = [&body](const char* data, std::size_t n) {
        body.append(data, n);
        return true;
    };
    if (Status s = transfer(url, what, limits, trust, sink); !s) return err(s.error());
    return body;
}

Status https_download(const std::string& url, const std::string& what, const fs::path& destination,
                      const HttpsLimits& limits, const HttpsTrust& trust) {
    int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return err("Could not save " + what + " to " + path_to_string(destination) + ": " + os_error_text(errno));
    Sink sink;
    sink.maxBytes = limits.maxBytes;
    sink.write = [fd](const char* data, std::size_t n) {
        // write may store fewer bytes than asked, so the loop advances until the chunk is done;
        // EINTR is retried, and a zero-byte write is given ENOSPC so the error text says
        // something.
        while (n > 0) {
            ssize_t w = ::write(fd, data, n);
            if (w < 0 && errno == EINTR) continue;
            if (w == 0) errno = ENOSPC;
            if (w <= 0) return false;
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    };
    Status s = transfer(url, what, limits, trust, sink);
    // fsync runs only after a good transfer; close always runs, but its error replaces the status
    // only when nothing failed before, and any failure removes the file.
    if (s && ::fsync(fd) != 0) s = err("Could not save " + what + ": " + os_error_text(errno));
    if (::close(fd) != 0 && s) s = err("Could not save " + what + ": " + os_error_text(errno));
    if (!s) ::unlink(destination.c_str());
    return s;
}

}  // namespace tarvik::update
