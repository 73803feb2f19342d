// Case mapping of UTF-8 text by the C.UTF-8 character tables, for the path
// keys of the safe-save (lower) and the profile shown in reports (upper).
// The process's own locale is left as it is.
#pragma once

#include <string>

namespace tarvik {

// Every character by its lower-case mapping, plus the mappings that are not
// one character to one: capital I with dot above becomes i and a combining
// dot above, a capital sigma at the end of a word the final small sigma.
std::string unicode_lower(const std::string& text);

// Every character by its upper-case mapping; the sharp s becomes "SS".
std::string unicode_upper(const std::string& text);

}  // namespace tarvik
