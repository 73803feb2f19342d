/*
 * Decodes UTF-8 one sequence at a time under the strict rules (no overlong forms, surrogates or
 * code points above U+10FFFF), and builds validation, lossy repair and white-space trimming on
 * that one decoder. Callers advance by the step's len, which on failure counts only the bytes
 * before the offending one, so that byte is tried again as a lead.
 */
#include "utf8_text.h"

namespace tarvik {

// Expects i < s.size(). Example: E2 80 83 builds cp 0x2, then 0x80, then 0x2003, with len 3.
Utf8Step decode_utf8(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {1, true, b0};
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // The narrowed second-byte ranges reject overlong forms (E0, F0), surrogates (ED) and
        // anything past U+10FFFF (F4).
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
        if (i + k >= s.size()) return {k, false, 0};
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        // E2 82 41 fails at k=2: lossy output writes one U+FFFD for the two bytes and decodes 41
        // next.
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
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        Utf8Step st = decode_utf8(text, start);
        // A tail that does not decode to a sequence ending exactly at end stops the trim, so
        // invalid bytes stay in the result.
        if (!st.ok || start + st.len != end || !is_unicode_white_space(st.cp)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace tarvik
