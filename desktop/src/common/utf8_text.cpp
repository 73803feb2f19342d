#include "common/utf8_text.h"

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace tarvik {

namespace {

// Decodes one character at `i` and moves `i` past it (past the maximal
// invalid subpart when the bytes are ill-formed, yielding nothing).
std::optional<char32_t> decode_next(std::string_view s, std::size_t& i) {
    // An invalid step still advances by st.len, which is at least 1, so the callers' loops always
    // make progress.
    const Utf8Step st = decode_utf8(s, i);
    i += st.len;
    if (!st.ok) return std::nullopt;
    return st.cp;
}

// Encodes with the fewest bytes. c must be at most U+10FFFF, which holds for anything decode_utf8
// yields and for U+FFFD.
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

// Characters that are written escaped in the debug form and in shown texts:
// controls, line and paragraph separators, format characters, invisible
// fillers, private use and noncharacters (the engine's Shown.hidden).
bool is_non_printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (c == 0x00AD || c == 0x034F || (c >= 0x0600 && c <= 0x0605) || c == 0x061C || c == 0x06DD ||
        c == 0x070F || c == 0x08E2 || c == 0x115F || c == 0x1160 || c == 0x180E || c == 0x3164 || c == 0xFFA0)
        return true;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
        (c >= 0x2060 && c <= 0x206F))
        return true;
    // (c & 0xFFFE) == 0xFFFE ignores the plane bits, so it catches the last two code points of
    // every plane, e.g. U+1FFFE and U+10FFFF.
    if (c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return true;
    if (c >= 0xE000 && c <= 0xF8FF) return true;
    if (c >= 0xE0000 && c <= 0xE007F) return true;
    if (c >= 0xF0000) return true;
    return false;
}

}  // namespace

Utf8Step decode_utf8(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {1, true, b0};
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    // Leads 0x80–0xC1 and 0xF5–0xFF fall to the else branch and fail with length 1. C0 and C1
    // could only start overlong forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // Only the second byte's range is narrowed, by lead. E0 needs at least A0, or the form is
        // overlong, and ED allows at most 9F, or it is a surrogate. F0 needs at least 90 and F4 at
        // most 8F, which keeps values between U+10000 and U+10FFFF.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {1, false, 0};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        // A sequence cut off by the end of s is invalid with length k, the bytes read so far. For
        // E2 82 at the end, k reaches 2, so both bytes become one U+FFFD.
        if (i + k >= s.size()) return {k, false, 0};
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        // The bad byte is not taken: the step ends before it, so it starts the next step.
        if (b < l || b > h) return {k, false, 0};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {need + 1, true, cp};
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        Utf8Step st = decode_utf8(bytes, i);
        if (!st.ok) return false;
        i += st.len;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        Utf8Step st = decode_utf8(bytes, i);
        if (st.ok)
            out.append(bytes.substr(i, st.len));
        else
            out += "\xEF\xBF\xBD";
        i += st.len;
    }
    return out;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string trim_unicode_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        Utf8Step st = decode_utf8(text, begin);
        if (!st.ok || !is_unicode_white_space(st.cp)) break;
        begin += st.len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back over continuation bytes to the lead of the last character. If the bytes from
        // there do not decode to one character ending exactly at end, trimming stops, so an
        // ill-formed tail is kept as it is.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        Utf8Step st = decode_utf8(text, start);
        if (!st.ok || start + st.len != end || !is_unicode_white_space(st.cp)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = decode_next(text, i);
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

std::string shown_text(std::string_view text) {
    // Each character as it is shown, and how many characters that takes.
    std::vector<std::pair<std::string, std::size_t>> parts;
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto c = decode_next(text, i);
        if (!c) c = 0xFFFD;
        std::string part;
        std::size_t width = 1;
        if (is_non_printable(*c)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "[U+%04X]", static_cast<unsigned>(*c));
            part = buf;
            // The width is the length of the escape itself: "[U+202E]" counts 8 characters towards
            // kShownTextMax.
            width = part.size();
        } else {
            append_utf8(part, *c);
        }
        length += width;
        parts.emplace_back(std::move(part), width);
    }
    std::string out;
    if (length <= kShownTextMax) {
        for (const auto& p : parts) out += p.first;
        return out;
    }
    // The beginning and the end, each up to half of what is left besides the ellipsis.
    const std::size_t half = (kShownTextMax - 1) / 2;
    std::size_t head = 0, used = 0;
    while (head < parts.size() && used + parts[head].second <= half) used += parts[head++].second;
    std::size_t tail = parts.size();
    used = 0;
    while (tail > head && used + parts[tail - 1].second <= kShownTextMax - 1 - half) used += parts[--tail].second;
    for (std::size_t i = 0; i < head; ++i) out += parts[i].first;
    out += "\u2026";
    for (std::size_t i = tail; i < parts.size(); ++i) out += parts[i].first;
    return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) return text;
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Searching resumes after the inserted text, so a `to` that contains `from` is not
        // replaced again: "a" to "aa" on "aa" gives "aaaa".
        at += to.size();
    }
    return text;
}

}  // namespace tarvik
