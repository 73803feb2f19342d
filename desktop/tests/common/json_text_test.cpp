// JSON kept as text: the strict scanner that lets the engine's replies pass
// through unparsed must never take a text that the JSON parser refuses, and
// the replies written around passed-on texts must be the JSON they claim.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/json_text.h"

namespace tarvik {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Invalid cases are not checked against the parser, so the scanner may refuse more than
// json::accept does; only a valid verdict has to be matched by the parser.
TEST(StrictJson, TakesValidTextsAndRefusesInvalidOnes) {
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"scalars", "0", true},
        {"white space around", " \t\r\n[true, false ,null]\n", true},
        {"nested containers", R"({"a":[{"b":{}},[],[[]]],"c":{"d":[1,{"e":null}]}})", true},
        {"numbers", "[-0, 0.5, -12.25e+10, 1E-5, 3e0, 123456789012345678901234567890]", true},
        {"escapes", R"(["\"\\\/\b\f\n\r\t", "\u00e9\u0000", "\ud83d\ude00"])", true},
        {"raw UTF-8 of every length", "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"]", true},
        {"empty text", "", false},
        {"only white space", "  \n", false},
        {"two values", "1 2", false},
        {"trailing comma", "[1,]", false},
        {"missing colon", R"({"a" 1})", false},
        {"key not a string", "{1:2}", false},
        {"unclosed", R"({"a":[1)", false},
        {"mismatched brackets", "[1}", false},
        {"closing too many", "[1]]", false},
        {"leading zero", "01", false},
        {"bare minus", "-", false},
        {"point without digits", "1.", false},
        {"exponent without digits", "1e+", false},
        {"plus sign", "+1", false},
        {"number too large for a double", "1e400", false},
        {"long integer part that overflows", std::string(400, '9') + "e0", false},
        {"literal cut short", "tru", false},
        {"literal running on", "nullx", false},
        {"control character in a string", "\"a\tb\"", false},
        {"unknown escape", R"("\x")", false},
        {"short unicode escape", R"("\u12")", false},
        {"lone low surrogate", R"("\udc00")", false},
        {"high surrogate without a low one", R"("\ud800x")", false},
        {"high surrogate and another high", R"("\ud800\ud800")", false},
        {"overlong UTF-8", "\"\xC0\xAF\"", false},
        {"UTF-8 surrogate", "\"\xED\xA0\x80\"", false},
        {"above U+10FFFF", "\"\xF4\x90\x80\x80\"", false},
        {"cut UTF-8 sequence", "\"\xE2\x82\"", false},
        {"unclosed string", "\"abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(is_strict_json(c.text), c.valid);
        // The scanner's verdict never goes beyond the parser's.
        if (c.valid) EXPECT_TRUE(json::accept(c.text));
    }
}

TEST(StrictJson, NeverTakesWhatTheParserRefuses) {
    // Texts near valid JSON, mutated at random (fixed seed): whatever the
    // scanner takes, the parser takes too.
    const std::vector<std::string> seeds = {
        R"({"ok":true,"result":{"a":[1,2.5e3,-0,true,false,null,"x\u00e9\ud83d\ude00y"],"b":{"c":"\\\"\/\b"}}})",
        R"([[],{},[{}],{"k":[1,{"v":"w"}]}])", "[1e308, 123456789012345678901234567890, -0.0E-0]",
        "\"\xC3\xA9\xF0\x9F\x98\x80\""};
    // The alphabet mixes JSON punctuation, escape and literal letters, a control byte, raw
    // multi-byte UTF-8 and a surrogate encoding, so that mutations reach each rule the scanner
    // checks.
    const std::string alphabet = std::string("{}[],:\"\\ u0123456789abcdefABCDEF.eE+-tfnrl\x01") +
                                 "\xC3\xA9\xED\xA0\x80\xF0\x9F\x98\x80";
    // The same seed gives the same mutations on every run, so a text printed by a failing
    // assertion can be reproduced.
    std::mt19937 rng(20240611);
    int taken = 0;
    for (int round = 0; round < 100000; ++round) {
        // Each round starts from an unmutated seed, so mutations never pile up across rounds.
        std::string t = seeds[rng() % seeds.size()];
        // One to three mutations per round, each an insertion, an erasure or a replacement at a
        // random position.
        for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
            // The position runs from 0 to size inclusive, so an insertion can append at the end;
            // erasure and replacement do nothing when it equals the size.
            const std::size_t at = rng() % (t.size() + 1);
            const char ch = alphabet[rng() % alphabet.size()];
            switch (rng() % 3) {
                case 0: t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), ch); break;
                case 1: if (at < t.size()) t.erase(at, 1); break;
                default: if (at < t.size()) t[at] = ch; break;
            }
        }
        // Texts the scanner refuses say nothing here; the first accepted text the parser refuses
        // stops the test and is printed.
        if (!is_strict_json(t)) continue;
        ++taken;
        ASSERT_TRUE(json::accept(t)) << t;
    }
    // Without this floor, a scanner that refused every text would pass the loop above.
    EXPECT_GT(taken, 1000);  // the mutations leave many texts valid
}

TEST(StrictJson, MembersOfTheTopObjectAsWritten) {
    // Members are slices of the input: the key without its quotes but with escapes as written, the
    // value with its inner spacing, and the white space around the top object dropped.
    auto m = strict_json_members(R"( {"b" : 1.0E-5 , "a":{"x":[1, {"y":2}]},"e\"k":"v", "n":{}} )");
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->size(), 4u);
    EXPECT_EQ((*m)[0].key, "b");
    EXPECT_EQ((*m)[0].value, "1.0E-5");
    EXPECT_EQ((*m)[1].key, "a");
    EXPECT_EQ((*m)[1].value, R"({"x":[1, {"y":2}]})");
    EXPECT_EQ((*m)[2].key, R"(e\"k)");
    EXPECT_EQ((*m)[2].value, R"("v")");
    EXPECT_EQ((*m)[3].value, "{}");

    // A top value that is not an object, or an invalid text, gives nullopt; an empty object gives
    // an empty list instead.
    EXPECT_FALSE(strict_json_members("[1]").has_value());
    EXPECT_FALSE(strict_json_members(R"({"a":1,})").has_value());
    EXPECT_EQ(strict_json_members("{}")->size(), 0u);
}

TEST(StrictJson, OneMemberByNameTheLastOfRepeatedKeys) {
    // With the key "a" written twice, the later value 3 is the one returned.
    EXPECT_EQ(strict_json_member(R"({"a":1,"b":2,"a":3})", "a"), std::optional<std::string_view>("3"));
    EXPECT_EQ(strict_json_member(R"({"a":{"pageCount":4}})", "pageCount"), std::nullopt);  // not nested
    EXPECT_EQ(strict_json_member(R"({"b":2})", "a"), std::nullopt);
    // An escaped key could name the member: the scanner does not decide.
    EXPECT_EQ(strict_json_member(R"({"a":1,"\u0061":2})", "a"), std::nullopt);
    // An array at the top has no members, so no lookup succeeds.
    EXPECT_EQ(strict_json_member("[1]", "a"), std::nullopt);
}

TEST(JsonText, WriterKeepsOrderAndPassesTextsOnUnchanged) {
    // checked keeps the text as written, so 1.0E-5 keeps its spelling in the output instead of
    // being reformatted.
    const JsonText inner = JsonText::checked(R"({"z":1.0E-5,"a":["é"]})");
    const JsonText text = JsonObjectWriter()
                              .add("name", "x\"y")
                              .add("inner", inner)
                              .add("flag", false)
                              .add("list", ordered_json::array({2, 1}))
                              .finish();
    // Members come out in the order they were added; the plain string is escaped, while the inner
    // JsonText is copied in unchanged.
    EXPECT_EQ(text.text(), R"({"name":"x\"y","inner":{"z":1.0E-5,"a":["é"]},"flag":false,"list":[2,1]})");
    EXPECT_TRUE(is_strict_json(text.text()));
    EXPECT_EQ(text.parse()["inner"]["z"], 1e-5);
    EXPECT_EQ(JsonObjectWriter().finish().text(), "{}");
    // A default JsonText holds the text null, not an empty string.
    EXPECT_EQ(JsonText().text(), "null");
    // Values are written compact, with invalid UTF-8 replaced.
    EXPECT_EQ(JsonText::of(ordered_json{{"b", 1}, {"a", "\xFF"}}).text(), "{\"b\":1,\"a\":\"\xEF\xBF\xBD\"}");
    // A plain json object sorts its keys, so b then a is written as a then b, unlike the
    // ordered_json above.
    EXPECT_EQ(JsonText::of(json{{"b", 1}, {"a", 2}}).text(), R"({"a":2,"b":1})");
}

TEST(JsonText, AsciiFormEscapesEveryCharacterBeyondAscii) {
    const std::string text = "{\"k\u00e9y\":[\"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80\",\"\\u00e9\",1.5],\"p\":\"a\\\"b\"}";
    const JsonText original = JsonText::checked(text);
    const std::string ascii = original.ascii();
    EXPECT_EQ(ascii, R"({"k\u00e9y":["caf\u00e9 \u2026 \ud83d\ude00","\u00e9",1.5],"p":"a\"b"})");
    for (unsigned char c : ascii) EXPECT_LT(c, 0x80);
    // Both forms parse to equal values, so the ASCII form loses nothing.
    EXPECT_EQ(json::parse(ascii), original.parse());
    // A text that is already pure ASCII comes back unchanged.
    EXPECT_EQ(JsonText::checked(R"({"plain":[1,"x"]})").ascii(), R"({"plain":[1,"x"]})");
}

}  // namespace
}  // namespace tarvik
