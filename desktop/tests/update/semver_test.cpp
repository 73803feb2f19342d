// Version order of the updater: the published release must be newer than the
// running program.
#include <gtest/gtest.h>

#include "update/semver.h"

using namespace tarvik::update;

namespace {

// Tests parse_semver and compare_semver. Listed pairs must order strictly in both directions,
// equal versions and those differing only in build metadata must compare equal, and each malformed
// string must be refused with an error quoting it. cmp parses both sides and records a failure for
// any side that does not parse. It then returns 99, so the ordering expectation fails too instead
// of reading an invalid value.
int cmp(const char* a, const char* b) {
    auto va = parse_semver(a);
    auto vb = parse_semver(b);
    EXPECT_TRUE(va.ok()) << a;
    EXPECT_TRUE(vb.ok()) << b;
    if (!va || !vb) return 99;
    return compare_semver(*va, *vb);
}

}  // namespace

TEST(SemVer, OrderFollowsPrecedence) {
    struct Case {
        const char* lower;
        const char* higher;
    };
    // Each pair in ascending order; numbers compare as numbers, not text.
    const Case cases[] = {
        {"1.4.0", "1.4.1"},         {"1.4.9", "1.4.10"},         {"1.9.0", "1.10.0"},
        {"1.4.0", "2.0.0"},         {"1.5.0-rc.1", "1.5.0"},     {"1.5.0-alpha", "1.5.0-alpha.1"},
        {"1.5.0-alpha.1", "1.5.0-alpha.beta"}, {"1.5.0-beta.2", "1.5.0-beta.11"},
        {"1.5.0-beta.11", "1.5.0-rc.1"},       {"1.4.0", "1.5.0-rc.1"},
        {"9.0.0", "18446744073709551615.0.0"},
    };
    // The final pair uses the largest 64-bit unsigned value as major; the refusal list holds its
    // successor, which must be rejected as an overflow.
    for (const Case& c : cases) {
        EXPECT_LT(cmp(c.lower, c.higher), 0) << c.lower << " < " << c.higher;
        EXPECT_GT(cmp(c.higher, c.lower), 0) << c.higher << " > " << c.lower;
    }
    EXPECT_EQ(cmp("1.4.0", "1.4.0"), 0);
    EXPECT_EQ(cmp("1.4.0+build.7", "1.4.0"), 0) << "build metadata takes no part in the order";
}

// Each string breaks one rule: too few or too many parts, a prefix, leading zeros, empty or badly
// formed pre-release or build parts, surrounding spaces, a sign or a non-digit.
TEST(SemVer, RefusesWhatIsNotAVersion) {
    for (const char* bad : {"", "1.4", "1.4.0.1", "v1.4.0", "01.4.0", "1.04.0", "1.4.0-", "1.4.0-01",
                            "1.4.0-a..b", "1.4.0+", "1.4.0-a_b", " 1.4.0", "1.4.0 ", "1.-4.0",
                            "18446744073709551616.0.0", "1.4.x"}) {
        auto v = parse_semver(bad);
        ASSERT_FALSE(v.ok()) << '"' << bad << '"';
        // The message wraps the input in quotes exactly as given, so even the empty string is
        // quoted.
        EXPECT_EQ(v.error(), std::string("Not a semantic version: \"") + bad + "\"");
    }
}
