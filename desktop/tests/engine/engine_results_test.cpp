// The engine's page count read from an analysis passed on as text agrees
// with the count read from the parsed analysis, whatever the text holds.
#include <gtest/gtest.h>

#include "engine/engine_results.h"

namespace tarvik {
namespace {

TEST(EngineResults, PageCountFromTheTextAsFromTheValue) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> pages;
    };
    const Case cases[] = {
        {R"({"validation":{"pageCount":9},"inspection":{"title":"t","pageCount":5000,"readingOrder":[]}})", 5000},
        {R"({"inspection":{"pageCount":0}})", 0},
        {R"({"inspection":{"pageCount":18446744073709551615}})", 18446744073709551615ull},
        {R"({"inspection":{"pageCount":2},"inspection":{"pageCount":3}})", 3},  // the last one counts
        {R"({"inspection":{"pageCount":2,"pageCount":4}})", 4},
        {R"({"inspection":{"\u0070ageCount":6}})", 6},  // escaped key: read by the parser
        {R"({"inspection":{"pageCount":-1}})", std::nullopt},
        {R"({"inspection":{"pageCount":2.0}})", std::nullopt},
        {R"({"inspection":{"pageCount":"2"}})", std::nullopt},
        {R"({"inspection":{"pages":2}})", std::nullopt},
        {R"({"inspection":[{"pageCount":2}]})", std::nullopt},
        {R"({"pageCount":2})", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(analysis_page_count(JsonText::checked(c.text)), c.pages);
        EXPECT_EQ(analysis_page_count(nlohmann::json::parse(c.text)), c.pages);
    }
}

}  // namespace
}  // namespace tarvik
