// The one way JSON from outside the program is read: call lines, command
// arguments and anything else another process hands us. nlohmann's parser
// builds any nesting, but copying, printing or comparing a value walks it
// recursively, so a line of a few hundred thousand brackets overflows the
// stack. The text is therefore measured first (size, and bracket depth
// outside strings, in one linear pass) and parsed only when it is within the
// limits.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tarvik {

struct JsonLimits {
    // Deepest nesting of arrays and objects; a scalar at the top is depth 0.
    std::size_t maxDepth = 128;
    // Longest text in bytes.
    std::size_t maxBytes = std::size_t(64) << 20;
};

// Parses `text` as one JSON value within the limits. The error says what is
// wrong: "JSON text longer than N bytes", "JSON nested deeper than N levels",
// or the parser's description of a syntax error.
Result<nlohmann::json> parse_json_limited(std::string_view text, const JsonLimits& limits = {});

// A JSON exception's message without nlohmann's "[json.exception.…] " prefix.
std::string json_error_text(const std::exception& e);

// The deepest bracket nesting of `text` outside strings, counting no further
// than `stop` (a pre-scan only: it does not check the syntax).
std::size_t json_nesting_depth(std::string_view text, std::size_t stop);

}  // namespace tarvik
