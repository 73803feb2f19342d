// The language rules of the OCR: the tag sent to the engine (hint or script
// detection), the fixed table from language tags to Tesseract languages, the
// user's languages from the locale variables and the installed fallback.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ocr/ocr_recognition.h"
#include "ocr/page_ocr.h"
#include "support/test_paths.h"

using namespace tarvik;
using tarvik::test::ScopedEnv;

namespace {

// Wraps the texts as the lines of one page numbered 1, with boxes left at their defaults, so that
// only the text reaches language detection. An empty list still gives one page, just with no
// lines.
std::vector<OcrPageLines> pages_of(const std::vector<std::string>& lineTexts) {
    OcrPageLines page{1, {}};
    for (const auto& t : lineTexts) {
        OcrTextLine l;
        l.text = t;
        page.lines.push_back(l);
    }
    return {page};
}

// Joins n copies of s. For example, repeat(han, 50) is fifty ideographs, and any n of zero or less
// gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The cases below fix the detection thresholds. Five kana in 100 counted characters is Japanese,
// while four kana are not; Hangul needs 10 in 100. CJK needs at least 12 %, so 12 of 100 gives
// zh-CN and 119 of 1000 (11.9 %) falls back to en-US. In the last case, 12 ideographs, 12 spaces
// and 88 letters are counted as 100 characters, not 112, so they reach exactly 12 %.
TEST(OcrLanguage, HintOrScriptDetection) {
    const std::string kana = "\u3042";      // Hiragana A
    const std::string han = "\u4e2d";       // CJK ideograph
    const std::string hanExtA = "\u3400";   // CJK extension A
    const std::string hangul = "\ud55c";    // Hangul syllable
    // A hint of nullopt means no hint at all. "AUTO", "auto" or white space alone behaves the same
    // way and asks for detection from the text.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::optional<std::string> hint;
        const char* expected;
    };
    // Trimming covers tabs and U+00A0 as well as spaces. Text of nothing but white space,
    // including the ideographic space U+3000, detects as nothing and gives en-US.
    const Case cases[] = {
        {"explicit hint wins", {repeat(han, 50)}, std::string("ja-JP"), "ja-JP"},
        {"hint trimmed", {"text"}, std::string(" \tfr-FR\u00a0"), "fr-FR"},
        {"AUTO asks for detection", {repeat(han, 50)}, std::string("AUTO"), "zh-CN"},
        {"auto asks for detection", {repeat(han, 50)}, std::string("auto"), "zh-CN"},
        {"blank hint asks for detection", {repeat(han, 50)}, std::string("  "), "zh-CN"},
        {"no hint", {repeat(han, 50)}, std::nullopt, "zh-CN"},
        {"no text", {}, std::nullopt, "en-US"},
        {"only white space", {" \u3000 ", "\t"}, std::nullopt, "en-US"},
        {"Latin", {"The quick brown fox"}, std::nullopt, "en-US"},
        {"5 kana in 100", {repeat(kana, 5) + repeat(han, 95)}, std::nullopt, "ja-JP"},
        {"4 kana and 20 CJK in 100", {repeat(kana, 4) + repeat(han, 20) + repeat("x", 76)}, std::nullopt,
         "zh-CN"},
        {"10 Hangul in 100", {repeat(hangul, 10) + repeat("x", 90)}, std::nullopt, "ko-KR"},
        {"9 Hangul in 100", {repeat(hangul, 9) + repeat("x", 91)}, std::nullopt, "en-US"},
        {"exactly 12 % CJK", {repeat(hanExtA, 12) + repeat("x", 88)}, std::nullopt, "zh-CN"},
        {"119 CJK in 1000", {repeat(han, 119) + repeat("x", 881)}, std::nullopt, "en-US"},
        {"spaces are not counted", {repeat(han + " ", 12) + repeat("x", 88)}, std::nullopt, "zh-CN"},
    };
    // The case name is streamed into the failure message, so a failing row can be identified.
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_ocr_language(pages_of(c.lines), c.hint), c.expected) << c.name;
    }
}

// Matching ignores case ("EN-gb", "ZH-HANT-HK"). zh with Hans, with no script or with CN maps to
// chi_sim; Hant, TW or HK maps to chi_tra. Tags outside the table, Tesseract codes given as tags,
// underscores, empty subtags, path characters, '+' and an over-long subtag all give nullopt.
TEST(OcrLanguage, TagTable) {
    struct Case {
        const char* tag;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {"en", "eng"},          {"en-US", "eng"},       {"EN-gb", "eng"},        {"de-DE", "deu"},
        {"fr-FR", "fra"},       {"es-ES", "spa"},       {"ja-JP", "jpn"},        {"ko-KR", "kor"},
        {"zh", "chi_sim"},      {"zh-CN", "chi_sim"},   {"zh-Hans", "chi_sim"},  {"zh-Hans-SG", "chi_sim"},
        {"zh-TW", "chi_tra"},   {"zh-Hant", "chi_tra"}, {"ZH-HANT-HK", "chi_tra"}, {"zh-HK", "chi_tra"},
        {"auto", std::nullopt}, {"AUTO", std::nullopt}, {"", std::nullopt},     {"it-IT", std::nullopt},
        {"eng", std::nullopt},  {"en_US", std::nullopt}, {"en-", std::nullopt}, {"-en", std::nullopt},
        {"../eng", std::nullopt}, {"en/../../x", std::nullopt}, {"en+deu", std::nullopt},
        {"en-verylongsubtag", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ocr_detail::tesseract_language_for_tag(c.tag), c.code) << c.tag;
    }
}

// The encoding after '.' and the modifier after '@' are dropped, and '_' becomes '-'. C, POSIX,
// C.UTF-8, the empty string and an encoding alone name no language.
TEST(OcrLanguage, LocaleValues) {
    struct Case {
        const char* locale;
        std::optional<std::string> tag;
    };
    const Case cases[] = {{"de_DE.UTF-8", "de-DE"}, {"fr_CA.UTF-8@euro", "fr-CA"}, {"ja", "ja"},
                          {"C", std::nullopt},      {"C.UTF-8", std::nullopt},    {"POSIX", std::nullopt},
                          {"", std::nullopt},       {".UTF-8", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(ocr_detail::tag_of_locale(c.locale), c.tag) << c.locale;
}

// The rows show the order LANGUAGE (a colon list), LC_ALL, LC_MESSAGES, LANG. A language is kept
// only once: "ko:fr:ko" gives kor, fra, and ja_JP in both LC_ALL and LANG gives one jpn. Unmapped
// tags (it, pt), C and POSIX are skipped, and an empty LANGUAGE adds nothing.
TEST(OcrLanguage, UserLanguagesInOrder) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, {}},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", {"deu"}},
        {"ko:fr:ko", "C.UTF-8", "es_ES.UTF-8", "de_DE.UTF-8", {"kor", "fra", "spa", "deu"}},
        {"", "ja_JP.UTF-8", nullptr, "ja_JP.UTF-8", {"jpn"}},
        {"it:pt", "POSIX", nullptr, "zh_TW.UTF-8", {"chi_tra"}},
    };
    for (const auto& c : cases) {
        // The strings in v live for the whole iteration, so the pointers handed to ScopedEnv stay
        // valid. nullptr is passed only where the case leaves a variable out, which is not the
        // same as an empty value.
        std::string v[4] = {c.language ? c.language : "", c.lcAll ? c.lcAll : "",
                            c.lcMessages ? c.lcMessages : "", c.lang ? c.lang : ""};
        ScopedEnv e1("LANGUAGE", c.language ? &v[0] : nullptr);
        ScopedEnv e2("LC_ALL", c.lcAll ? &v[1] : nullptr);
        ScopedEnv e3("LC_MESSAGES", c.lcMessages ? &v[2] : nullptr);
        ScopedEnv e4("LANG", c.lang ? &v[3] : nullptr);
        // The failure message shows LANGUAGE, LC_ALL and LANG; LC_MESSAGES is not printed.
        EXPECT_EQ(ocr_detail::user_profile_languages(), c.codes) << v[0] << "|" << v[1] << "|" << v[3];
    }
}

// eng wins whenever it is installed. Otherwise the first installed entry in list order is taken,
// so {chi_sim, deu, osd} gives chi_sim. osd and equ are never picked, nor are empty names or names
// containing '/' or '+'; in the last row that leaves kor.
TEST(OcrLanguage, InstalledFallback) {
    using L = std::vector<std::string>;
    struct Case {
        L installed;
        std::optional<std::string> pick;
    };
    const Case cases[] = {
        {L{"chi_sim", "deu", "eng", "osd"}, "eng"},
        {L{"chi_sim", "deu", "osd"}, "chi_sim"},
        {L{"equ", "osd", "deu"}, "deu"},
        {L{"osd", "equ"}, std::nullopt},
        {L{}, std::nullopt},
        {L{"script/Latin", "eng+deu", "", "kor"}, "kor"},
    };
    for (const auto& c : cases) EXPECT_EQ(ocr_detail::first_available_language(c.installed), c.pick);
}

}  // namespace
