// The pure rules of the auto-tag job: reading the "inspect" reply, the choice
// of course, the languages and layout mode of the requests, the progress
// payload and the OCR payload the engine receives.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ocr/autotag_job.h"
#include "ocr/ocr_payload.h"

using namespace tarvik;
using nlohmann::json;

namespace {

// Any reply that is not an object gives the defaults false, 0, "" and an empty list, and so does
// any field of the wrong type. The language is trimmed. pageCount must be a non-negative integer
// literal; 3.0 and 3e0 are refused. When pageCount falls back to 0, every scanned page is above
// it, so [1] is dropped.
TEST(InspectReply, ReadWithDefaults) {
    struct Case {
        const char* reply;
        bool tagged;
        std::uint64_t pages;
        const char* language;
        std::vector<std::uint64_t> scanned;
    };
    const Case cases[] = {
        {R"({"hasStructTree":true,"pageCount":3,"language":" de-DE ","scannedPages":[2,3]})", true, 3,
         "de-DE", {2, 3}},
        {R"([1,2])", false, 0, "", {}},
        {R"(null)", false, 0, "", {}},
        {R"({})", false, 0, "", {}},
        {R"({"hasStructTree":"true","pageCount":"3","language":5,"scannedPages":{"1":1}})", false, 0, "", {}},
        {R"({"pageCount":-1,"scannedPages":[1]})", false, 0, "", {}},
        {R"({"pageCount":3.0,"scannedPages":[1]})", false, 0, "", {}},
        {R"({"pageCount":3e0,"scannedPages":[1]})", false, 0, "", {}},
        {R"({"pageCount":18446744073709551615,"scannedPages":[18446744073709551615]})", false,
         18446744073709551615ull, "", {18446744073709551615ull}},
        // 0, -1, 2.5, a text, and numbers above pageCount are dropped; repeats kept.
        {R"({"pageCount":5,"scannedPages":[0,-1,2.5,"3",6,5,1,5,2e0]})", false, 5, "", {5, 1, 5}},
    };
    for (const auto& c : cases) {
        InspectSummary s = read_inspect_summary(json::parse(c.reply));
        EXPECT_EQ(s.hasStructTree, c.tagged) << c.reply;
        EXPECT_EQ(s.pageCount, c.pages) << c.reply;
        EXPECT_EQ(s.language, c.language) << c.reply;
        EXPECT_EQ(s.scannedPages, c.scanned) << c.reply;
    }
}

// Repeats count toward the scanned total: {1,1,2} on 3 pages means every page, like {1,2,3}.
// Tagged with no scans, rebuild picks Vector and no rebuild picks Refuse, except that 0 pages
// gives OcrEveryPage. With some scans, a tagged rebuild picks OcrEveryPage where an untagged
// document picks Hybrid.
TEST(AutotagCourse, Choice) {
    using C = AutotagCourse;
    struct Case {
        bool tagged;
        bool rebuild;
        std::uint64_t pages;
        std::vector<std::uint64_t> scanned;
        C course;
    };
    const Case cases[] = {
        {true, false, 10, {}, C::Refuse},
        {true, false, 0, {}, C::OcrEveryPage},
        {true, false, 10, {2, 5}, C::OcrScannedPages},
        {true, false, 2, {1, 2}, C::OcrEveryPage},
        {true, false, 2, {1, 1, 2}, C::OcrEveryPage},
        {true, true, 10, {}, C::Vector},
        {true, true, 10, {2, 5}, C::OcrEveryPage},
        {false, false, 10, {}, C::Vector},
        {false, true, 0, {}, C::Vector},
        {false, false, 10, {2}, C::Hybrid},
        {false, true, 10, {2}, C::Hybrid},
        {false, false, 3, {1, 1, 2}, C::OcrEveryPage},
        {false, false, 3, {1, 2, 3}, C::OcrEveryPage},
    };
    for (const auto& c : cases) {
        // Aggregate order: hasStructTree, pageCount, language, scannedPages.
        InspectSummary s{c.tagged, c.pages, "", c.scanned};
        EXPECT_EQ(choose_autotag_course(s, c.rebuild), c.course)
            << c.tagged << c.rebuild << " P=" << c.pages << " n=" << c.scanned.size();
    }
}

TEST(AutotagCourse, RequestLanguageAndLayout) {
    // A language given by the caller is trimmed. AUTO or blank falls back to the document's
    // language, and to en-US when that is empty. A layout mode keeps its case but is trimmed;
    // absent or blank gives auto.
    EXPECT_EQ(precheck_language(std::string(" en-US "), "de-DE"), "en-US");
    EXPECT_EQ(precheck_language(std::string("  AUTO "), "de-DE"), "de-DE");
    EXPECT_EQ(precheck_language(std::string("  AUTO "), ""), "en-US");
    EXPECT_EQ(precheck_language(std::string("\t"), "fr-FR"), "fr-FR");
    EXPECT_EQ(precheck_language(std::nullopt, ""), "en-US");
    EXPECT_EQ(request_layout_mode(std::nullopt), "auto");
    EXPECT_EQ(request_layout_mode(std::string(" \n")), "auto");
    EXPECT_EQ(request_layout_mode(std::string(" Multi_Column ")), "Multi_Column");
}

TEST(AutotagCourse, ProgressPayload) {
    EXPECT_EQ(ocr_progress_json({3, "ocr", 7}).dump(), R"({"currentPage":3,"phase":"ocr","totalPages":7})");
    std::vector<std::string> seen;
    EventEmitter emit = [&](const std::string& name, const nlohmann::ordered_json& p) {
        seen.push_back(name + " " + p.dump());
        throw std::runtime_error("the window is gone");
    };
    // An exception from the emitter is swallowed, and a default-constructed emitter is skipped, so
    // only one event is recorded, under the name ocr-progress.
    emit_ocr_progress(emit, {1, "tagging", 1});  // a failing emitter is ignored
    emit_ocr_progress(EventEmitter{}, {1, "tagging", 1});
    EXPECT_EQ(seen, (std::vector<std::string>{R"(ocr-progress {"currentPage":1,"phase":"tagging","totalPages":1})"}));
}

TEST(OcrPayload, JsonForm) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(serialize_ocr_pages({}).dump(), "[]");
    std::vector<OcrPageLines> pages = {
        {3, {{"Hello \"world\" \\ \u00e9\u4e2d\x01", 0.1, 0.2, 0.5, 0.03, 0.95},
             {"whole", 0.0, 1.0, 1.0, 0.001, 1.0}}},
        {1, {}},
        {3, {{"odd", nan, inf, -inf, 0.3, nan}}},
    };
    EXPECT_EQ(serialize_ocr_pages(pages).dump(),
              "[{\"lines\":[{\"box\":[0.1,0.2,0.5,0.03],\"confidence\":0.95,"
              "\"text\":\"Hello \\\"world\\\" \\\\ \u00e9\u4e2d\\u0001\"},"
              "{\"box\":[0.0,1.0,1.0,0.001],\"confidence\":1.0,\"text\":\"whole\"}],\"page\":3},"
              "{\"lines\":[],\"page\":1},"
              "{\"lines\":[{\"box\":[null,null,null,0.3],\"confidence\":null,\"text\":\"odd\"}],\"page\":3}]");
    // Shortest form that reads back as the same double.
    std::vector<OcrPageLines> precise = {{1, {{"p", 0.1 + 0.2, 1.0 / 3.0, 5e-324, 0.5, 0.95}}}};
    // 0.1 + 0.2 is not 0.3 in binary, so all 17 digits appear; 5e-324 is the smallest subnormal
    // double.
    EXPECT_EQ(serialize_ocr_pages(precise)[0]["lines"][0]["box"].dump(),
              "[0.30000000000000004,0.3333333333333333,5e-324,0.5]");
}

}  // namespace
