/*
 * Turns file-system paths into text and back, and answers questions about files on disk for the
 * rest of the back end. path_to_string and path_from_string are inverse encodings built on
 * decode_utf8, kHex and hex_value, so any byte path survives a trip through UTF-8 text.
 * resolved_path feeds lies_within, which tries a textual prefix match first and then device and
 * inode comparisons. not_a_regular_file gives the phrases that output checks quote, and
 * os_error_text formats errno values for every Status error here.
 */
#include "common/paths.h"

#include <cerrno>
#include <string_view>
#include <system_error>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/utf8_text.h"
#include "common/uuid.h"

namespace tarvik {

namespace fs = std::filesystem;

namespace {

// Upper-case digits give the "\xHH" form; hex_value reads either case back.
constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string path_to_string(const fs::path& path) {
    const std::string_view bytes = path.native();
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = decode_utf8(bytes, i);
        // Every byte of a step that fails to decode is escaped on its own: byte 0xE9 becomes "\x"
        // + kHex[0xE] + kHex[0x9], that is "\xE9".
        if (!step.ok) {
            for (std::size_t k = 0; k < step.len; ++k) {
                const auto b = static_cast<unsigned char>(bytes[i + k]);
                out += "\\x";
                out += kHex[b >> 4];
                out += kHex[b & 0xF];
            }
        } else if (bytes[i] == '\\' && i + 1 < bytes.size() && bytes[i + 1] == 'x') {
            out += "\\x5C";
        } else {
            out.append(bytes.substr(i, step.len));
        }
        i += step.len;
    }
    return out;
}

fs::path path_from_string(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must be present. "\x00" is left as literal text because no path byte can
        // be NUL. "\x5C" gives 5*16+12 = 92, a backslash, and the loop moves past all four
        // characters.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const int hi = hex_value(text[i + 2]), lo = hex_value(text[i + 3]);
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                i += 3;
                continue;
            }
        }
        bytes += text[i];
    }
    return fs::path(std::move(bytes));
}

std::string os_error_text(int code) {
    return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

fs::path strip_verbatim_prefix(const fs::path& path) {
    // Only Windows paths carry the prefix; POSIX paths come back unchanged.
    const std::string text = utf8_lossy(path.native());
    static constexpr std::string_view kUnc = "\\\\?\\UNC\\";
    static constexpr std::string_view kVerbatim = "\\\\?\\";
    // The UNC form is tested first because the plain verbatim prefix is its start:
    // "\\?\UNC\srv\share" becomes "\\srv\share".
    if (text.size() >= kUnc.size() && std::string_view(text).substr(0, kUnc.size()) == kUnc) {
        return fs::path("\\\\" + text.substr(kUnc.size()));
    }
    if (text.size() >= kVerbatim.size() &&
        std::string_view(text).substr(0, kVerbatim.size()) == kVerbatim) {
        return fs::path(text.substr(kVerbatim.size()));
    }
    return path;
}

bool passes_file_test(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<fs::path> installed_resource_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    // An executable at /opt/t/bin/tarvik gives /opt/t/lib/tarvik.
    fs::path candidate = exe.parent_path().parent_path() / "lib" / "tarvik";
    if (fs::is_directory(candidate, ec)) return candidate;
    return std::nullopt;
}

Status create_private_dir(const fs::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return err(os_error_text(errno));
    // mkdir applies the umask, which can only remove bits; chmod makes the
    // mode exact.
    if (::chmod(path.c_str(), 0700) != 0) {
        // errno is saved before rmdir can overwrite it, and the half-made folder is removed.
        int e = errno;
        ::rmdir(path.c_str());
        return err(os_error_text(e));
    }
    return ok_status();
}

std::optional<std::string> not_a_regular_file(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int e = errno;
        // A missing folder on the way also counts as "does not exist", which
        // check_output_destination lets pass.
        if (e == ENOENT || e == ENOTDIR) return std::string("does not exist");
        if (e == ELOOP) return std::string("is a symbolic link loop");
        return "cannot be read (" + os_error_text(e) + ")";
    }
    if (S_ISREG(st.st_mode)) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return std::string("is a folder");
    if (S_ISFIFO(st.st_mode)) return std::string("is a FIFO (named pipe)");
    if (S_ISCHR(st.st_mode)) return std::string("is a character device");
    if (S_ISBLK(st.st_mode)) return std::string("is a block device");
    if (S_ISSOCK(st.st_mode)) return std::string("is a socket");
    return std::string("is not a regular file");
}

fs::path resolved_path(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    fs::path r = fs::weakly_canonical(absolute, ec);
    // When weakly_canonical fails, the lexically normalised absolute path stands in, so there is
    // always an answer.
    return ec ? absolute.lexically_normal() : r;
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool lies_within(const fs::path& path, const fs::path& folder) {
    std::string p = resolved_path(path).native(), f = resolved_path(folder).native();
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    if (p.compare(0, f.size(), f) == 0 && (p.size() == f.size() || p[f.size()] == '/' || f == "/")) return true;
    struct stat folderStat {};
    // A folder that cannot be stat'd can only match by text.
    if (::stat(folder.c_str(), &folderStat) != 0) return false;
    // The folder by another name: one of the folders the path goes through is it.
    for (fs::path up = fs::path(p).parent_path(); !up.empty(); up = up.parent_path()) {
        struct stat st {};
        if (::stat(up.c_str(), &st) == 0 && same_file(st, folderStat)) return true;
        // The root's parent is itself, so the walk stops there.
        if (up == up.root_path()) break;
    }
    // Another name of one of its files.
    struct stat target {};
    // A hard link is sought only for a regular file with two or more names. That search walks the
    // whole folder tree, and a walk error ends it with false.
    if (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode) || target.st_nlink < 2) return false;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && same_file(st, target)) return true;
    }
    return false;
}

std::string debug_path_list(const std::vector<fs::path>& paths) {
    std::string out = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i) out += ", ";
        out += quoted_text(utf8_lossy(paths[i].native()));
    }
    out += "]";
    return out;
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload keeps a failure from throwing.
    std::filesystem::remove(path, ec);
}

}  // namespace tarvik
