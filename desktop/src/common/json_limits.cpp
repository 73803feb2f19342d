/*
 * Checks JSON text against byte and depth limits before nlohmann parses it, and turns parser
 * exceptions into plain reason text.
 */
#include "common/json_limits.h"

#include <string>

namespace tarvik {

std::string json_error_text(const std::exception& e) {
    // nlohmann's messages begin with "[json.exception.parse_error.101] ".
    std::string text = e.what();
    // Only a message that starts with '[' is trimmed. Without "] " in it, the text is returned
    // whole.
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    return text;
}

std::size_t json_nesting_depth(std::string_view text, std::size_t stop) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    // Brackets inside strings are not counted. A backslash escapes exactly the next character, so
    // in "a\"[" the quote does not close the string and the bracket does not count.
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    // Stopping as soon as depth passes stop bounds the scan; stop + 1 is enough
                    // for the caller's test.
                    if (deepest > stop) return deepest;
                }
                break;
            case ']':
            case '}':
                // Unbalanced closers are the parser's business.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

Result<nlohmann::json> parse_json_limited(std::string_view text, const JsonLimits& limits) {
    // Size is checked first, so the depth scan never walks text over maxBytes.
    if (text.size() > limits.maxBytes) {
        return err("JSON text longer than " + std::to_string(limits.maxBytes) + " bytes");
    }
    // Example with maxDepth 128: 128 nested arrays pass; a 129th opening bracket makes the scan
    // return 129, which is refused.
    if (json_nesting_depth(text, limits.maxDepth) > limits.maxDepth) {
        return err("JSON nested deeper than " + std::to_string(limits.maxDepth) + " levels");
    }
    try {
        // Parsing from the iterator pair means the view needs no terminating zero.
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        return err(json_error_text(e));
    }
}

}  // namespace tarvik
