// JSON kept as text. The engine's analysis of a large document is tens of
// megabytes of JSON that the back end hands to the user interface without
// reading it; parsing it into values and printing it again cost more than a
// second on every open and edit. A JsonText holds such a value as its
// compact text, and every command answers with one, so a reply is built by
// writing the few members the back end owns around texts it passes on.
//
// The strict scanner below checks a text against the JSON grammar in one
// pass without building anything. It never accepts a text that nlohmann's
// parser refuses; it may refuse rarities the parser takes (a byte-order
// mark, a number whose size it cannot judge exactly), and its callers then
// fall back to that parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvik {

// One JSON value as its text (no white space added; whatever the source
// had is kept inside a passed-on text).
class JsonText {
public:
    JsonText() : text_("null") {}

    // Compact text of a value (invalid UTF-8 in strings replaced by U+FFFD).
    static JsonText of(const nlohmann::json& value);
    static JsonText of(const nlohmann::ordered_json& value);
    // A text the caller has checked to be exactly one JSON value.
    static JsonText checked(std::string text) { return JsonText(std::move(text)); }

    const std::string& text() const { return text_; }
    // The same JSON in ASCII alone: every character beyond ASCII inside a
    // string written as a \u escape (two for one beyond U+FFFF). A script
    // engine keeps such a text in one byte a character instead of two.
    std::string ascii() const;
    // The value itself, for the few readers that need members of it.
    nlohmann::json parse() const { return nlohmann::json::parse(text_); }

private:
    explicit JsonText(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// Writes one JSON object member by member, in the order given.
class JsonObjectWriter {
public:
    JsonObjectWriter& add(std::string_view key, const nlohmann::ordered_json& value);
    JsonObjectWriter& add(std::string_view key, const JsonText& value);
    JsonText finish();

private:
    void key(std::string_view key);
    std::string out_ = "{";
};

// A member of an object text: the key as written between its quotes
// (escapes not resolved) and the text of its value.
struct JsonMember {
    std::string_view key;
    std::string_view value;
};

// True when `text` is exactly one JSON value, white space around it allowed.
bool is_strict_json(std::string_view text);

// The members of `text` in order when it is exactly one JSON object (white
// space around it allowed); nothing when it is anything else.
std::optional<std::vector<JsonMember>> strict_json_members(std::string_view text);

// The value of the last member named `key` (a plain key, without escapes)
// of the object `text`, as JSON parsers keep the last of repeated keys.
// Nothing when `text` is not an object, or has no such member, or a key
// with escapes that could name it.
std::optional<std::string_view> strict_json_member(std::string_view text, std::string_view key);

}  // namespace tarvik
