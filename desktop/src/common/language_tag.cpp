#include "common/language_tag.h"

#include <regex>

#include "common/utf8_text.h"

namespace tarvik {

bool is_well_formed_language_tag(std::string_view tag) {
    // langtag (language with up to three extlangs, or a 4-8 letter language;
    // script; region; variants; extensions; private use), a private-use tag,
    // or a grandfathered "i-" tag.
    static const std::regex grammar(
        "([a-z]{2,3}(-[a-z]{3}){0,3}|[a-z]{4,8})(-[a-z]{4})?(-([a-z]{2}|[0-9]{3}))?"
        "(-([a-z0-9]{5,8}|[0-9][a-z0-9]{3}))*(-[0-9a-wy-z](-[a-z0-9]{2,8})+)*(-x(-[a-z0-9]{1,8})+)?"
        "|x(-[a-z0-9]{1,8})+|i-[a-z]{2,8}",
        std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    return !tag.empty() && tag.size() <= 128 && std::regex_match(tag.begin(), tag.end(), grammar);
}

std::string autofix_language(const std::string& language) {
    std::string tag = trim_unicode_white_space(language);
    return tag.empty() ? std::string("en-US") : tag;
}

}  // namespace tarvik
