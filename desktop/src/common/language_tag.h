// Language tags: their syntax, and the language sent to the engine's
// automatic fix.
#pragma once

#include <string>
#include <string_view>

namespace tarvik {

// Whether `tag` is a well-formed BCP 47 language tag, by the same grammar the
// engine checks a fix's "language" option with (ASCII letters in any case, at
// most 128 characters).
bool is_well_formed_language_tag(std::string_view tag);

// The language a fix asks for: the given one, trimmed; "en-US", the language
// a fix writes for a document without one, when none is given (blank). A
// text that is no tag (a document's own malformed /Lang) goes as it is: the
// engine reads it as the tag it plainly means ("fr_FR" as fr-FR), or writes
// no language and says why, but never another language in its place.
std::string autofix_language(const std::string& language);

}  // namespace tarvik
