/*
 * Small text helpers for the oracle's paths and console output, built on decode_utf8 and
 * quoted_text from utf8_text.h.
 */
#include "oracle/text.h"

#include <cstdint>
#include <cstdio>

namespace tarvik::oracle {

bool has_non_white_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step st = decode_utf8(text, i);
        // A sequence that fails to decode counts as non-white, so ill-formed text is treated as
        // having content.
        if (!st.ok || !is_unicode_white_space(st.cp)) return true;
        i += st.len;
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

// Defers to quoted_text; debug_optional and debug_list wrap it, e.g. {"a", "b"} gives ["a", "b"].
std::string debug_text(std::string_view text) { return quoted_text(text); }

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
