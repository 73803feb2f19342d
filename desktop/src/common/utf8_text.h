// UTF-8 text helpers shared by the back end: strict decoding, validity, lossy
// conversion (each maximal ill-formed subpart becomes one U+FFFD, as Unicode
// recommends) and Unicode white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik {

struct Utf8Step {
    std::size_t len;  // bytes taken: the character, or the maximal invalid subpart (>= 1)
    bool ok;
    char32_t cp;      // the character when ok
};

// Decodes one character at s[i] (i < s.size()). Overlongs, surrogates and
// values above U+10FFFF are invalid.
Utf8Step decode_utf8(std::string_view s, std::size_t i);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal invalid subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A text quoted for a message or a console line: between quotation marks,
// with \" \\ \t \r \n \0 escaped and \u{hex} for other control, format,
// private-use and non-character code points; ill-formed bytes read as U+FFFD.
std::string quoted_text(std::string_view text);

// Characters a shown text keeps at most, the ellipsis included.
inline constexpr std::size_t kShownTextMax = 160;

// What a message shows of a text it quotes (a path, a name, a language, a
// title): each character that would not be seen or would change how the rest
// of the message reads (controls, line breaks and tabs included; bidi and
// other format characters; invisible fillers; private use; noncharacters)
// written "[U+202E]", ill-formed bytes read as U+FFFD, and a text longer than
// kShownTextMax characters kept by its beginning and its end around an
// ellipsis. The engine shows what it quotes by the same rules
// (tarvik.engine.Shown).
std::string shown_text(std::string_view text);

// The text with every occurrence of `from` (not empty) replaced by `to`.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// Unicode White_Space.
bool is_unicode_white_space(char32_t c);

// The text without Unicode white space at either end.
std::string trim_unicode_white_space(std::string_view text);

}  // namespace tarvik
