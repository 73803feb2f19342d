// Language tags, and the language a fix asks the engine for: the given one,
// trimmed, or en-US when none is given.
#include <string>

#include <gtest/gtest.h>

#include "common/language_tag.h"

using namespace tarvik;

TEST(AutofixLanguage, WellFormedTags) {
    struct Case {
        std::string tag;
        bool wellFormed;
    } cases[] = {
        {"en-US", true},
        {"EN-us", true},
        {"de", true},
        {"zh-Hant-TW", true},
        {"sr-Latn-RS", true},
        {"es-419", true},
        {"zh-yue-HK", true},
        {"sl-rozaj-biske", true},
        {"de-CH-1901", true},
        {"en-a-bbb-x-a-ccc", true},
        {"x-whatever", true},
        {"i-klingon", true},
        {"portugue-pt", true},  // an 8-letter language subtag
        {"portugues-pt", false},
        {"1-pt", false},
        {"-pt", false},
        {"pt-", false},
        {"p", false},
        {"nl-1234abcde", false},
        {"\xd0\xbf\xd1\x82-PT", false},  // Cyrillic letters
        {"en_US", false},
        {"en US", false},
        {"en-x", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_well_formed_language_tag(c.tag), c.wellFormed) << c.tag;

    // At most 128 characters, like the engine.
    std::string longest = "x";
    for (int i = 0; i < 13; ++i) longest += "-abcdefgh";
    longest += "-abcd-abcd";
    ASSERT_EQ(longest.size(), 128u);
    EXPECT_TRUE(is_well_formed_language_tag(longest));
    EXPECT_FALSE(is_well_formed_language_tag(longest + "-a"));
}

TEST(AutofixLanguage, TheRowsOwnOrTheDefault) {
    struct Case {
        const char* row;
        const char* sent;
    } cases[] = {
        {"de-DE", "de-DE"},
        {"  fr-CA\t", "fr-CA"},
        {"", "en-US"},
        {"   ", "en-US"},
        // No tag goes as it is: the engine reads it, or writes no language
        // and says so, never another.
        {"portugues-pt", "portugues-pt"},
        {" fr_FR ", "fr_FR"},
        {"x", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(autofix_language(c.row), c.sent) << c.row;
}
