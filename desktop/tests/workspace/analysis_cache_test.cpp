// The analyses kept per snapshot and profile: the key, the byte budget and
// which entries go first.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workspace/analysis_cache.h"

using namespace tarvik;

namespace {

// An analysis text of exactly `bytes` bytes that names its snapshot.
JsonText analysis_of(const std::string& name, std::size_t bytes = 100) {
    std::string text = "\"" + name + "\"";
    text.insert(1, bytes - text.size(), ' ');
    return JsonText::checked(text);
}

// The cost of one entry: its text, its snapshot id and its profile.
std::size_t cost(const std::string& id, const std::string& flavour, std::size_t bytes = 100) {
    return bytes + id.size() + flavour.size();
}

// Which of these keys the cache holds, found in order (a find counts as a use).
std::vector<std::string> held(AnalysisCache& c, const std::vector<std::string>& ids, const std::string& flavour) {
    std::vector<std::string> out;
    for (const auto& id : ids) {
        if (c.find(id, flavour)) out.push_back(id);
    }
    return out;
}

TEST(AnalysisCache, KeyedBySnapshotAndProfile) {
    AnalysisCache c;
    c.keep("s1", "ua1", analysis_of("s1 ua1"));
    c.keep("s1", "ua2", analysis_of("s1 ua2"));
    c.keep("s2", "ua1", analysis_of("s2 ua1"));
    ASSERT_TRUE(c.find("s1", "ua1"));
    EXPECT_EQ(c.find("s1", "ua1")->text(), analysis_of("s1 ua1").text());
    EXPECT_EQ(c.find("s1", "ua2")->text(), analysis_of("s1 ua2").text());
    EXPECT_EQ(c.find("s2", "ua1")->text(), analysis_of("s2 ua1").text());
    EXPECT_FALSE(c.find("s2", "ua2"));
    EXPECT_FALSE(c.find("s3", "ua1"));
    // A profile is matched exactly, as the engine reads it.
    EXPECT_FALSE(c.find("s1", "UA1"));

    // Kept again under the same key, the new analysis replaces the old one.
    c.keep("s1", "ua1", analysis_of("s1 ua1 again"));
    EXPECT_EQ(c.find("s1", "ua1")->text(), analysis_of("s1 ua1 again").text());
    EXPECT_EQ(c.size(), 3u);
    EXPECT_EQ(c.bytes(), cost("s1", "ua1") + cost("s1", "ua2") + cost("s2", "ua1"));

    c.drop_snapshots({"s1", "s9"});
    EXPECT_EQ(held(c, {"s1", "s2"}, "ua1"), std::vector<std::string>{"s2"});
    EXPECT_FALSE(c.find("s1", "ua2"));
    EXPECT_EQ(c.bytes(), cost("s2", "ua1"));
    c.clear();
    EXPECT_EQ(c.size(), 0u);
    EXPECT_EQ(c.bytes(), 0u);
}

TEST(AnalysisCache, TheBudgetDropsTheLeastRecentlyKeptOrUsed) {
    // Room for exactly three entries.
    AnalysisCache c(3 * cost("s1", "ua1"));
    c.keep("s1", "ua1", analysis_of("s1"));
    c.keep("s2", "ua1", analysis_of("s2"));
    c.keep("s3", "ua1", analysis_of("s3"));
    EXPECT_EQ(c.bytes(), c.budget());
    // s1 used: s2 is now the oldest and goes for s4.
    ASSERT_TRUE(c.find("s1", "ua1"));
    c.keep("s4", "ua1", analysis_of("s4"));
    EXPECT_EQ(c.size(), 3u);
    EXPECT_FALSE(c.find("s2", "ua1"));
    // Found in this order, s1 is the least recently used and goes for s5.
    EXPECT_EQ(held(c, {"s1", "s3", "s4"}, "ua1"), (std::vector<std::string>{"s1", "s3", "s4"}));
    c.keep("s5", "ua1", analysis_of("s5"));
    EXPECT_EQ(held(c, {"s1", "s2", "s3", "s4", "s5"}, "ua1"), (std::vector<std::string>{"s3", "s4", "s5"}));

    // An entry of twice the size makes room for itself by dropping the two
    // oldest (s3, then s4).
    c.keep("s6", "ua1", analysis_of("s6", 100 + cost("s1", "ua1")));
    EXPECT_EQ(held(c, {"s3", "s4", "s5", "s6"}, "ua1"), (std::vector<std::string>{"s5", "s6"}));
    EXPECT_LE(c.bytes(), c.budget());

    // One larger than the whole budget is not kept and drops nothing, except
    // the entry of its own key, which it would have replaced.
    c.keep("s5", "ua1", analysis_of("s5 huge", c.budget() + 1));
    EXPECT_EQ(held(c, {"s5", "s6"}, "ua1"), std::vector<std::string>{"s6"});

    // A smaller budget drops the oldest at once; none keeps nothing.
    c.keep("s7", "ua1", analysis_of("s7"));
    c.set_budget(cost("s7", "ua1"));
    EXPECT_EQ(held(c, {"s6", "s7"}, "ua1"), std::vector<std::string>{"s7"});
    c.set_budget(0);
    EXPECT_EQ(c.size(), 0u);
    EXPECT_EQ(c.bytes(), 0u);
    c.keep("s8", "ua1", analysis_of("s8"));
    EXPECT_EQ(c.size(), 0u);
}

TEST(AnalysisCache, AFoundAnalysisOutlivesItsEntry) {
    AnalysisCache c;
    c.keep("s1", "ua1", analysis_of("s1"));
    auto kept = c.find("s1", "ua1");
    c.clear();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->text(), analysis_of("s1").text());
}

}  // namespace
