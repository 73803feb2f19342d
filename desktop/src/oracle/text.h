// Text helpers of the corpus QA oracle, on top of utf8_text.h: path text
// with slashes, ASCII lower-casing and the quoted "debug form" used by the
// console summary's record lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8_text.h"

namespace tarvik::oracle {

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
