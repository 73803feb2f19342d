// Reading order of recognised lines as tables of boxes: the row comparison,
// the gutter search and the column pass, the bounded sort under comparisons
// that are no strict weak ordering, and the split of lines that Tesseract
// merged across two columns.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ocr/ocr_reading_order.h"
#include "common/utf8_text.h"
#include "ocr/ocr_recognition.h"

using namespace tarvik;
using tarvik::ocr_detail::OcrWordBox;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

OcrTextLine line(const std::string& text, double x, double y, double w, double h = 0.02) {
    OcrTextLine l;
    l.text = text;
    l.x = x;
    l.y = y;
    l.w = w;
    l.h = h;
    return l;
}

std::vector<std::string> texts(const std::vector<OcrTextLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

// Short lines in a left column (x 0.08, w 0.3) and a right column (x 0.6).
std::vector<OcrTextLine> column_lines(int rows, double top, const std::string& tag) {
    std::vector<OcrTextLine> out;
    for (int i = 0; i < rows; ++i) {
        out.push_back(line("R" + tag + std::to_string(i), 0.6, top + 0.03 * i, 0.3));
        out.push_back(line("L" + tag + std::to_string(i), 0.08, top + 0.03 * i, 0.3));
    }
    return out;
}

TEST(OcrReadingOrder, RowComparison) {
    struct Case {
        OcrTextLine a, b;
        bool aFirst, bFirst;
    };
    const Case cases[] = {
        // Top edges 0.011 apart: one row, ordered by x.
        {line("a", 0.5, 0.500, 0.1), line("b", 0.1, 0.511, 0.1), false, true},
        // 0.013 apart: ordered by y.
        {line("a", 0.5, 0.500, 0.1), line("b", 0.1, 0.513, 0.1), true, false},
        // Small type: consecutive lines of a column 0.010 apart, 0.011 high,
        // are two rows (the second line starts further left).
        {line("a", 0.5, 0.500, 0.1, 0.011), line("b", 0.1, 0.510, 0.1, 0.011), true, false},
        // ...but a taller line beside them (0.02) shares their row.
        {line("a", 0.5, 0.500, 0.1, 0.011), line("b", 0.1, 0.510, 0.1, 0.02), false, true},
        {line("a", 0.2, 0.3, 0.1), line("b", 0.2, 0.3, 0.1), false, false},
        {line("a", kNaN, 0.3, 0.1), line("b", 0.2, 0.3, 0.1), false, false},
        {line("a", 0.2, kNaN, 0.1), line("b", 0.2, 0.3, 0.1), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_ocr_lines(c.a, c.b), c.aFirst) << c.a.y << " " << c.b.y;
        EXPECT_EQ(compare_ocr_lines(c.b, c.a), c.bFirst) << c.a.y << " " << c.b.y;
    }
}

TEST(OcrReadingOrder, Layouts) {
    struct Case {
        const char* name;
        std::vector<OcrTextLine> lines;
        std::optional<std::string> mode;
        bool columns;
        std::vector<std::string> order;
    };
    auto two = column_lines(3, 0.2, "");
    std::vector<OcrTextLine> headed = column_lines(3, 0.1, "a");
    headed.push_back(line("Heading", 0.2, 0.3, 0.6));
    for (auto& l : column_lines(3, 0.4, "b")) headed.push_back(l);
    // Only the candidate 0.50 has lines on both sides (left lines end at
    // 0.525, right lines start at 0.475); S1 and S2 cross it, so its counts
    // are left 3, right 3, crossing 2. In the column pass S1 goes right and
    // S2 left by their centres (0.51 and 0.49).
    std::vector<OcrTextLine> crossing;
    for (int i = 0; i < 3; ++i) {
        crossing.push_back(line("L" + std::to_string(i), 0.1, 0.2 + 0.03 * i, 0.425));
        crossing.push_back(line("R" + std::to_string(i), 0.475, 0.2 + 0.03 * i, 0.3));
    }
    crossing.push_back(line("S1", 0.46, 0.5, 0.10));
    crossing.push_back(line("S2", 0.44, 0.6, 0.10));
    std::vector<OcrTextLine> twoLeft = {line("L0", 0.08, 0.2, 0.3), line("L1", 0.08, 0.25, 0.3),
                                        line("R0", 0.6, 0.2, 0.3), line("R1", 0.6, 0.25, 0.3),
                                        line("R2", 0.6, 0.3, 0.3)};
    std::vector<OcrTextLine> wide = {line("W1", 0.05, 0.3, 0.54), line("W0", 0.4, 0.1, 0.56),
                                     line("W2", 0.0, 0.5, 0.9)};
    // Left column ends at 0.40, right starts at 0.58: every candidate scores
    // the same except where V (0.36..0.48) is counted. V spans only the
    // candidate 0.42 (not counted there, score 30), crosses 0.43..0.45 and is
    // left from 0.46 on (score 30 again): the first best, 0.42, is taken and
    // V is a full-width line that closes the block above it.
    std::vector<OcrTextLine> tie = {line("L0", 0.1, 0.1, 0.3),  line("L1", 0.1, 0.2, 0.3),
                                    line("L2", 0.1, 0.3, 0.3),  line("R0", 0.58, 0.1, 0.3),
                                    line("R1", 0.58, 0.2, 0.3), line("R2", 0.58, 0.3, 0.3),
                                    line("V", 0.36, 0.25, 0.12)};
    // Two columns of a typeset paper (left 0.088..0.482, right from 0.518), a
    // code listing in the right one with its line numbers 0.006 to its left
    // (0.524..0.529). From the candidate 0.51 on, the numbers count as left
    // (they end within the side margin) and the sides balance better (left
    // 4 + 3, right 6), so the gutter is 0.51; the numbers start right of it
    // and are read with the right column, beside their code.
    std::vector<OcrTextLine> numbered;
    for (int i = 0; i < 4; ++i) numbered.push_back(line("L" + std::to_string(i), 0.088, 0.2 + 0.015 * i, 0.394, 0.012));
    numbered.push_back(line("R0", 0.518, 0.2, 0.393, 0.012));
    numbered.push_back(line("R1", 0.518, 0.215, 0.393, 0.012));
    for (int i = 0; i < 3; ++i) {
        numbered.push_back(line("C" + std::to_string(i), 0.553, 0.235 + 0.012 * i, 0.22, 0.009));
        numbered.push_back(line(std::to_string(i + 1), 0.524, 0.2375 + 0.012 * i, 0.005, 0.004));
    }
    numbered.push_back(line("C3", 0.553, 0.271, 0.2, 0.009));

    const std::vector<std::string> rowOrder = {"L0", "R0", "L1", "R1", "L2", "R2"};
    const std::vector<std::string> colOrder = {"L0", "L1", "L2", "R0", "R1", "R2"};
    const Case cases[] = {
        {"empty", {}, std::nullopt, false, {}},
        {"one line", {line("only", 0.9, 0.9, 0.05)}, std::string("columns"), false, {"only"}},
        {"auto, three each side", two, std::nullopt, true, colOrder},
        {"auto, empty mode text", two, std::string(""), true, colOrder},
        {"rows", two, std::string("rows"), false, rowOrder},
        {"single column, spaced and mixed case", two, std::string(" \tSingle_Column\n"), false, rowOrder},
        {"multi_column", two, std::string("MULTI_COLUMN"), true, colOrder},
        {"auto, two on one side", twoLeft, std::nullopt, false, {"L0", "R0", "L1", "R1", "R2"}},
        {"columns, one each side",
         {line("R", 0.6, 0.1, 0.3), line("L", 0.1, 0.1, 0.3)}, std::string("columns"), true, {"L", "R"}},
        {"auto, crossing keeps rows", crossing, std::string("auto"), false,
         {"L0", "R0", "L1", "R1", "L2", "R2", "S1", "S2"}},
        {"columns, crossing, by centres", crossing, std::string("columns"), true,
         {"L0", "L1", "L2", "S2", "R0", "R1", "R2", "S1"}},
        {"every line wide", wide, std::string("columns"), false, {"W0", "W1", "W2"}},
        {"heading between blocks", headed, std::nullopt, true,
         {"La0", "La1", "La2", "Ra0", "Ra1", "Ra2", "Heading", "Lb0", "Lb1", "Lb2", "Rb0", "Rb1", "Rb2"}},
        {"tie takes the smallest gutter", tie, std::nullopt, true, {"L0", "L1", "R0", "R1", "V", "L2", "R2"}},
        {"line numbers stay with their column", numbered, std::nullopt, true,
         {"L0", "L1", "L2", "L3", "R0", "R1", "1", "C0", "2", "C1", "3", "C2", "C3"}},
    };
    for (const auto& c : cases) {
        std::vector<OcrTextLine> lines = c.lines;
        EXPECT_EQ(order_ocr_lines(lines, c.mode), c.columns) << c.name;
        EXPECT_EQ(texts(lines), c.order) << c.name;
    }
}

TEST(OcrReadingOrder, FlushEmptiesBothColumns) {
    std::vector<OcrTextLine> out = {line("first", 0.1, 0.0, 0.8)};
    std::vector<OcrTextLine> left = {line("l2", 0.1, 0.3, 0.3), line("l1", 0.1, 0.2, 0.3)};
    std::vector<OcrTextLine> right = {line("r1", 0.6, 0.1, 0.3)};
    flush_ocr_columns(out, left, right);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"first", "l1", "l2", "r1"}));
    EXPECT_TRUE(left.empty());
    EXPECT_TRUE(right.empty());
}

TEST(OcrReadingOrder, SlantingRowCycleCompletes) {
    // Top edges 0.02, 0.01, 0.00 with left edges 0.1, 0.2, 0.3: each is in
    // the same row as its neighbour but not the next one, a cycle.
    std::vector<OcrTextLine> cycle = {line("a", 0.1, 0.02, 0.05), line("b", 0.2, 0.01, 0.05),
                                      line("c", 0.3, 0.00, 0.05)};
    ASSERT_TRUE(compare_ocr_lines(cycle[0], cycle[1]));
    ASSERT_TRUE(compare_ocr_lines(cycle[1], cycle[2]));
    ASSERT_TRUE(compare_ocr_lines(cycle[2], cycle[0]));
    // Many slanting rows, more than one insertion run.
    std::vector<OcrTextLine> many;
    for (int i = 0; i < 300; ++i) {
        many.push_back(line(std::to_string(i), (i % 7) * 0.1, 0.5 - i * 0.006 + (i % 3) * 0.01, 0.05));
    }
    for (auto* lines : {&cycle, &many}) {
        std::vector<OcrTextLine> sorted = *lines;
        order_ocr_lines(sorted, std::string("rows"));
        auto a = texts(sorted), b = texts(*lines);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
    }
}

TEST(OcrReadingOrder, BoundedSortIsAStablePermutationWhateverTheComparison) {
    std::mt19937 rng(20260);
    for (std::size_t n : {0u, 1u, 2u, 19u, 20u, 21u, 40u, 41u, 333u, 2000u}) {
        // Arbitrary answers: still every element exactly once.
        std::vector<int> items(n);
        for (std::size_t i = 0; i < n; ++i) items[i] = static_cast<int>(i);
        ocr_detail::bounded_stable_sort(items, [&](int, int) { return rng() % 2 == 0; });
        std::vector<int> sorted = items;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(sorted[i], static_cast<int>(i)) << n;

        // A proper ordering: the same as std::stable_sort, ties in input order.
        std::vector<std::pair<int, int>> keyed(n), expected;
        for (std::size_t i = 0; i < n; ++i) keyed[i] = {static_cast<int>(rng() % 17), static_cast<int>(i)};
        expected = keyed;
        auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
        std::stable_sort(expected.begin(), expected.end(), byKey);
        ocr_detail::bounded_stable_sort(keyed, byKey);
        EXPECT_EQ(keyed, expected) << n;
    }
}

TEST(OcrLineBoxes, ExtentClamp) {
    EXPECT_DOUBLE_EQ(clamp_ocr_extent(0.0002, 0.5), 0.001);
    EXPECT_DOUBLE_EQ(clamp_ocr_extent(0.3, 0.5), 0.3);
    EXPECT_DOUBLE_EQ(clamp_ocr_extent(0.7, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(clamp_ocr_extent(0.01, 0.0005), 0.0005);
}

TEST(OcrLineBoxes, UnionOfWordRectangles) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        const char* text;
        std::vector<OcrWordBox> words;
        bool kept;
        double x, y, w, h;
    };
    const Case cases[] = {
        {"two words", "  Hello  world \n", {{100, 200, 50, 20}, {170, 195, 80, 30}}, true,
         0.1, 0.195, 0.15, 0.03},
        {"a NaN word is passed over", "Hi", {{nan, nan, nan, nan}, {100, 200, 50, 20}}, true,
         0.1, 0.2, 0.05, 0.02},
        {"near the right edge", "edge", {{999.5, 100, 5, 10}}, true, 0.9995, 0.1, 0.0005, 0.01},
        {"hair-thin line widened", "thin", {{500, 100, 0.2f, 10}}, true, 0.5, 0.1, 0.001, 0.01},
        {"white space only", " \t\u3000", {{1, 1, 10, 10}}, false, 0, 0, 0, 0},
        {"no words", "text", {}, false, 0, 0, 0, 0},
        {"no area", "flat", {{100, 100, 50, 0}}, false, 0, 0, 0, 0},
        {"every word NaN", "nan", {{nan, 1, 2, 3}}, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto l = ocr_detail::build_ocr_line(c.text, c.words, 1000, 1000);
        ASSERT_EQ(l.has_value(), c.kept) << c.name;
        if (!l) continue;
        EXPECT_EQ(l->text, trim_unicode_white_space(c.text)) << c.name;
        EXPECT_NEAR(l->x, c.x, 1e-9) << c.name;
        EXPECT_NEAR(l->y, c.y, 1e-9) << c.name;
        EXPECT_NEAR(l->w, c.w, 1e-9) << c.name;
        EXPECT_NEAR(l->h, c.h, 1e-9) << c.name;
        EXPECT_EQ(l->confidence, 0.95) << c.name;
    }
}

TEST(OcrLineBoxes, MergedColumnsAndCellsSplitAtWideGapsAndRules) {
    using Runs = std::vector<std::pair<std::size_t, std::size_t>>;
    struct Case {
        const char* name;
        std::vector<OcrWordBox> words;
        std::vector<bool> rules;
        Runs runs;
    };
    // Words 30 px high: the limit is twice the median height, 60 px.
    const Case cases[] = {
        {"ordinary word spaces", {{100, 50, 80, 30}, {195, 50, 60, 30}, {270, 52, 90, 28}}, {}, Runs{{0, 3}}},
        {"two columns, one gap", {{100, 50, 80, 30}, {195, 50, 60, 30}, {600, 50, 70, 30}, {685, 50, 50, 30}},
         {}, Runs{{0, 2}, {2, 4}}},
        {"gap of exactly the limit stays", {{100, 50, 100, 30}, {260, 50, 50, 30}}, {}, Runs{{0, 2}}},
        {"gap just above the limit", {{100, 50, 100, 30}, {261, 50, 50, 30}}, {}, Runs{{0, 1}, {1, 2}}},
        // A narrow gutter (70 px) or the space between two cells splits, a wide
        // justified space (40 px) does not.
        {"cells of a row", {{100, 50, 90, 30}, {260, 50, 70, 30}, {370, 50, 60, 30}, {500, 50, 80, 30}}, {},
         Runs{{0, 1}, {1, 3}, {3, 4}}},
        // The median, not a tall rule or a superscript, sets the limit.
        {"a tall word does not widen the limit", {{100, 50, 80, 30}, {190, 20, 8, 90}, {270, 50, 60, 30}}, {},
         Runs{{0, 2}, {2, 3}}},
        {"rules split on both sides", {{100, 50, 80, 30}, {185, 40, 6, 50}, {196, 50, 60, 30}, {262, 50, 40, 30}},
         {false, true, false, false}, Runs{{0, 1}, {1, 2}, {2, 4}}},
        {"a word out of order does not split", {{600, 50, 80, 30}, {100, 50, 60, 30}}, {}, Runs{{0, 2}}},
        {"one word", {{600, 50, 80, 30}}, {}, Runs{{0, 1}}},
        {"no words", {}, {}, Runs{}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ocr_detail::split_line_at_wide_gaps(c.words, c.rules), c.runs) << c.name;
    }
}

TEST(OcrLineBoxes, RuleWords) {
    for (const char* w : {"|", "||", "[", "]|", "{", "}", "\u00A6"}) EXPECT_TRUE(ocr_detail::is_rule_word(w)) << w;
    for (const char* w : {"", "I", "l", "1", "|a", "[DF95]", "\xff"}) EXPECT_FALSE(ocr_detail::is_rule_word(w)) << w;
}

}  // namespace
