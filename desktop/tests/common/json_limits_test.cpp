// The one limited JSON parse for input from outside: nesting and size are
// measured before nlohmann builds anything, so no input can overflow the
// stack of whatever walks the value afterwards.
#include <gtest/gtest.h>

#include <string>

#include "common/json_limits.h"

namespace tarvik {
namespace {

std::string nested(std::size_t depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonLimits, DepthAndSizeAreRefusedBeforeParsing) {
    const JsonLimits small{4, 40};
    struct Case {
        const char* what;
        std::string text;
        const char* error;  // nullptr: parses; else the error text, or its start for syntax errors
    };
    const Case cases[] = {
        {"a scalar", "7", nullptr},
        {"nesting at the limit", nested(4), nullptr},
        {"objects count like arrays", R"({"a":{"b":{"c":{"d":1}}}})", nullptr},
        {"one level too deep", nested(5), "JSON nested deeper than 4 levels"},
        {"mixed nesting too deep", R"({"a":[{"b":[{"c":1}]}]})", "JSON nested deeper than 4 levels"},
        {"brackets inside strings do not count", R"(["[[[[[[", "{{{{\"]]"])", nullptr},
        {"an escaped quote does not end the string", R"(["\"[[[[[[[["])", nullptr},
        {"closers in excess do not hide depth", "]]]]" + nested(5), "JSON nested deeper than 4 levels"},
        {"longer than the limit", "\"" + std::string(40, 'x') + "\"", "JSON text longer than 40 bytes"},
        // The parser's own description, without nlohmann's bracketed prefix.
        {"a syntax error", "[1,", "parse error at line 1, column 4: syntax error while parsing value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = parse_json_limited(c.text, small);
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, nlohmann::json::parse(c.text));
        }
    }
}

TEST(JsonLimits, HostileNestingIsRefusedWithTheDefaults) {
    // Deep enough to overflow the stack when copied or printed.
    const std::string deep = R"({"cmd":"render_page","args":)" + nested(300000) + "}";
    auto r = parse_json_limited(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "JSON nested deeper than 128 levels");
    // Ordinary call lines pass.
    auto ok = parse_json_limited(R"({"cmd":"update_figures","args":{"updates":[{"id":"f1","alt":"[x]"}]}})");
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ((*ok)["args"]["updates"][0]["alt"], "[x]");
}

}  // namespace
}  // namespace tarvik
