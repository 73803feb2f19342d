/*
 * Provides the oracle's text helpers with a self-contained debug form. debug_text walks the input
 * one character at a time with decode_next, escapes quotes, backslashes and control or invisible
 * characters, and re-encodes every other character with append_utf8. Ill-formed bytes are shown as
 * U+FFFD rather than copied through.
 */
#include "qa_oracle_text.h"

#include <cstdint>
#include <cstdio>

namespace tarvik::oracle {

namespace {

// Decodes one character at `i` and moves `i` past it (past the maximal
// invalid subpart when the bytes are ill-formed, yielding nothing).
std::optional<char32_t> decode_next(std::string_view s, std::size_t& i) {
    // i advances even when decoding fails, so a caller's loop moves past bad bytes instead of
    // stalling.
    const Utf8Step st = decode_utf8(s, i);
    i += st.len;
    if (!st.ok) return std::nullopt;
    return st.cp;
}

// Picks the UTF-8 length by code point range; e.g. U+00E9 takes the two-byte case: 0xC0|(0xE9>>6)
// = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Characters that are written escaped in the debug form: controls, line and
// paragraph separators, format characters, private use and noncharacters.
bool is_non_printable(char32_t c) {
    // C0 controls, DEL and the C1 controls.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (c == 0x00AD || (c >= 0x0600 && c <= 0x0605) || c == 0x061C || c == 0x06DD ||
        c == 0x070F || c == 0x08E2 || c == 0x180E)
        return true;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
        (c >= 0x2060 && c <= 0x206F))
        return true;
    if (c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0xFFFE || c == 0xFFFF) return true;
    // Private use area of the basic plane.
    if (c >= 0xE000 && c <= 0xF8FF) return true;
    if (c >= 0xE0000 && c <= 0xE007F) return true;
    // Covers planes 15 and 16 as a whole, which are private use.
    if (c >= 0xF0000) return true;
    return false;
}

}  // namespace

bool has_non_white_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = decode_next(text, i);
        if (!c || !is_unicode_white_space(*c)) return true;
    }
    return false;
}

std::string backslashes_to_slashes(std::string text) {
    for (char& ch : text) {
        if (ch == '\\') ch = '/';
    }
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
}

std::string debug_text(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = decode_next(text, i);
        // The substituted U+FFFD is not in the non-printable set, so it is written as the
        // replacement character itself.
        if (!c) c = 0xFFFD;
        switch (*c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default:
                if (is_non_printable(*c)) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(*c));
                    out += buf;
                } else {
                    append_utf8(out, *c);
                }
        }
    }
    out += "\"";
    return out;
}

std::string debug_optional(const std::optional<std::string>& text) {
    if (!text) return "None";
    return "Some(" + debug_text(*text) + ")";
}

std::string debug_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (k) out += ", ";
        out += debug_text(texts[k]);
    }
    out += "]";
    return out;
}

}  // namespace tarvik::oracle
