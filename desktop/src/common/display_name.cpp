/*
 * Turns the raw bytes of a path into UTF-8 text for display. display_name reads the environment on
 * every call through file_name_charsets, tries the charsets in order with convert_to_utf8, and
 * falls back to replace_invalid_bytes, so some text is always produced. The other public functions
 * build on it: they map path text back to a path, pass the result through shown_text, and
 * substitute shown names inside messages.
 */
#include "common/display_name.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "common/paths.h"
#include "common/utf8_text.h"

namespace tarvik {

namespace {

// The charset of the locale the environment names: CHARSET when set, else
// the codeset of LC_ALL / LC_CTYPE / LANG (whatever the program's own
// setlocale), else ASCII.
std::string locale_charset() {
    if (const char* c = std::getenv("CHARSET"); c && *c) return c;
    std::string charset = "ANSI_X3.4-1968";
    // newlocale with an empty name builds the locale from the environment variables without
    // changing the process's current locale.
    locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (loc != static_cast<locale_t>(nullptr)) {
        if (const char* codeset = ::nl_langinfo_l(CODESET, loc); codeset && *codeset) charset = codeset;
        ::freelocale(loc);
    }
    return charset;
}

// A substring test: a name containing "UTF-8" counts, while a spelling such as "utf8" does not.
bool names_utf8(const std::string& charset) { return charset.find("UTF-8") != std::string::npos; }

struct FileNameCharsets {
    std::vector<std::string> charsets;
    bool utf8First = false;  // a name that is valid UTF-8 is itself
};

FileNameCharsets file_name_charsets() {
    FileNameCharsets out;
    // Example: "UTF-8,@locale" splits into {"UTF-8", "@locale"}, sets utf8First, then replaces
    // "@locale" with the locale's codeset.
    const char* list = std::getenv("G_FILENAME_ENCODING");
    if (list && *list) {
        const std::string_view text(list);
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = text.find(',', start);
            // npos is passed on as the length, which substr reads as "to the end". An empty
            // element between two commas becomes an empty charset, which convert_to_utf8 rejects.
            out.charsets.emplace_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        // utf8First is decided before "@locale" is replaced, so only a literal "UTF-8" first entry
        // takes the direct path.
        out.utf8First = out.charsets.front() == "UTF-8";
        for (auto& c : out.charsets) {
            if (c == "@locale") c = locale_charset();
        }
    } else if (std::getenv("G_BROKEN_FILENAMES")) {
        const std::string charset = locale_charset();
        out.utf8First = names_utf8(charset);
        out.charsets.push_back(charset);
    } else {
        out.utf8First = true;
        out.charsets.emplace_back("UTF-8");
        if (std::string charset = locale_charset(); !names_utf8(charset)) out.charsets.push_back(std::move(charset));
    }
    return out;
}

// The whole of `bytes` converted from `charset` to UTF-8; nothing when the
// charset is unknown or a byte sequence does not belong to it.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
    if (charset.empty()) return std::nullopt;
    if (charset == "UTF-8") {
        if (is_valid_utf8(bytes)) return std::string(bytes);
        return std::nullopt;
    }
    iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // A first guess at the output size. On E2BIG the buffer doubles and the loop resumes where
    // iconv stopped, since in, inLeft and written already record the progress.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t written = 0;
    bool ok = true;
    // The input, then the end of a stateful encoding's shift sequence.
    for (bool flushing = false;;) {
        char* dst = out.data() + written;
        std::size_t dstLeft = out.size() - written;
        // The pass with a null input asks iconv to write whatever returns a stateful encoding to
        // its initial state.
        const std::size_t r = flushing ? ::iconv(cd, nullptr, nullptr, &dst, &dstLeft)
                                       : ::iconv(cd, &in, &inLeft, &dst, &dstLeft);
        written = out.size() - dstLeft;
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            ok = false;  // EILSEQ, or EINVAL: an incomplete sequence at the end
            break;
        }
        if (flushing) break;
        flushing = true;
    }
    ::iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(written);
    // The converted text must pass the same UTF-8 check as a name taken as it is.
    if (!is_valid_utf8(out)) return std::nullopt;
    return out;
}

// Each byte that is not part of a well-formed UTF-8 character as U+FFFD.
std::string replace_invalid_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // Each of the failed step's len bytes becomes its own U+FFFD; a well-formed character is
        // copied unchanged.
        const Utf8Step step = decode_utf8(bytes, i);
        if (step.ok) {
            out.append(bytes.substr(i, step.len));
        } else {
            for (std::size_t k = 0; k < step.len; ++k) out += "\xEF\xBF\xBD";
        }
        i += step.len;
    }
    return out;
}

}  // namespace

std::string display_name(const std::filesystem::path& path) {
    // On Linux native() is the path's byte string, not decoded.
    const std::string_view bytes = path.native();
    const FileNameCharsets names = file_name_charsets();
    if (names.utf8First && is_valid_utf8(bytes)) return std::string(bytes);
    // When utf8First is set, the first charset stands for the UTF-8 check just made, so conversion
    // starts at the next one.
    for (std::size_t i = names.utf8First ? 1 : 0; i < names.charsets.size(); ++i) {
        if (auto text = convert_to_utf8(bytes, names.charsets[i])) return std::move(*text);
    }
    return replace_invalid_bytes(bytes);
}

std::string display_name_of_text(std::string_view pathText) { return display_name(path_from_string(pathText)); }

std::string shown_name(const std::filesystem::path& path) { return shown_text(display_name(path)); }

std::string with_display_names(std::string message, std::vector<std::string> pathTexts) {
    // Example: with "/a" and "/a/b.txt", replacing "/a" first would rewrite the start of
    // "/a/b.txt" so that it no longer matched.
    std::sort(pathTexts.begin(), pathTexts.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const auto& text : pathTexts) {
        // An empty path text is skipped rather than handed to replace_all as a pattern.
        if (text.empty()) continue;
        message = replace_all(std::move(message), text, shown_name(path_from_string(text)));
    }
    return message;
}

}  // namespace tarvik
