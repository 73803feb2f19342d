// Language tags sent to the engine's automatic fix. The engine refuses the
// whole fix when its "language" option is not a well-formed tag, so a
// document's own malformed /Lang (such as "portugues-pt") must never be sent
// back as the language to write.
#pragma once

#include <string>
#include <string_view>

namespace tarvik {

// Whether `tag` is a well-formed BCP 47 language tag, by the same grammar the
// engine checks a fix's "language" option with (ASCII letters in any case, at
// most 128 characters).
bool is_well_formed_language_tag(std::string_view tag);

// The language a fix asks for: the given one, trimmed, when it is a
// well-formed tag; otherwise (none, or a malformed /Lang) "en-US", the
// language a fix writes for a document without one.
std::string autofix_language(const std::string& language);

}  // namespace tarvik
