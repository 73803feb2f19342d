/*
 * Checks that new_uuid_v4 and random_hex32 give lowercase version-4 values, hyphenated or as 32
 * hex digits, and that 400 draws are all distinct.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "common/uuid.h"

namespace tarvik {
namespace {

TEST(Uuid, Version4FormsAndDistinctValues) {
    const std::regex hyphenated("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    // Without hyphens, the 13th digit is the version 4 and the 17th is 8, 9, a or b.
    const std::regex hex32("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string a = new_uuid_v4();
        const std::string b = random_hex32();
        EXPECT_TRUE(std::regex_match(a, hyphenated)) << a;
        EXPECT_TRUE(std::regex_match(b, hex32)) << b;
        seen.insert(a);
        seen.insert(b);
    }
    EXPECT_EQ(seen.size(), 400u);
}

}  // namespace
}  // namespace tarvik
