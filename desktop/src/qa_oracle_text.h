// Text helpers of the corpus QA oracle: UTF-8 checks and lossy conversion,
// Unicode white space, and the quoted "debug form" used by the console
// summary's record lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::oracle {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, every maximal ill-formed subsequence replaced by
// U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Unicode White_Space.
bool is_unicode_white_space(char32_t c);

// The text without Unicode white space at either end (valid UTF-8 expected).
std::string trim_unicode_white_space(std::string_view text);

// True when the text holds a character other than Unicode white space.
bool has_non_white_space(std::string_view text);

// Every backslash replaced by a slash.
std::string backslashes_to_slashes(std::string text);

// ASCII lower-casing of the bytes (other bytes unchanged).
std::string ascii_lower(std::string_view text);

// Debug form of a text: between quotation marks, with \" \\ \t \r \n \0
// and \u{hex} for other control and non-printable characters.
std::string debug_text(std::string_view text);
// Some("...") or None.
std::string debug_optional(const std::optional<std::string>& text);
// ["a", "b"] or [].
std::string debug_list(const std::vector<std::string>& texts);

}  // namespace tarvik::oracle
