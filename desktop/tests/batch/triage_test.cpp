// Triage tiers, effort scores and their labels, as tables.
#include <gtest/gtest.h>

#include "batch/triage.h"

using namespace tarvik;

// Checks classify_triage and triage_label against tables. Each case gives the compliant, scanned
// and tagged flags, the failed checks f, the auto-fixable checks a and an error flag, and expects
// a tier with an effort score. The tables show these rules: the error flag wins over everything
// with a score of 100; a compliant row, or one with no failed checks, passes with 0; an untagged
// or scanned row with failures needs OCR. Labels exist only for the five exact tier strings, and
// every variant in case, spacing or punctuation falls back to Review.
TEST(Triage, TiersAndScores) {
    struct Case {
        bool compliant, scanned, tagged;
        std::uint64_t f, a;
        bool error;
        const char* tier;
        int score;
    } cases[] = {
        // Worked values.
        {false, false, true, 0, 0, false, "pass", 0},
        {false, true, false, 0, 9, false, "pass", 0},
        {true, true, false, 12, 0, false, "pass", 0},
        {false, true, true, 10, 0, false, "needs_ocr", 50},
        {false, false, false, 100, 100, false, "needs_ocr", 65},
        {false, false, true, 3, 5, false, "quick_win", 13},
        {false, false, true, 40, 40, false, "quick_win", 25},
        {false, false, true, 5, 4, false, "quick_win", 32},
        {false, false, true, 6, 4, false, "quick_win", 36},
        {false, false, true, 10, 3, false, "manual_review", 62},
        {false, false, true, 10, 0, false, "manual_review", 65},
        {false, false, true, 500, 1, false, "manual_review", 98},
        // The error wins over everything.
        {true, false, true, 0, 0, true, "error", 100},
        {true, false, true, 40, 0, false, "pass", 0},
        // Untagged with only auto-fixable failures still needs OCR.
        {false, false, false, 3, 3, false, "needs_ocr", 46},
        {false, true, true, 1, 0, false, "needs_ocr", 45},
        {false, true, true, 39, 0, false, "needs_ocr", 64},
        {false, true, true, 4000, 0, false, "needs_ocr", 65},
        // Boundaries of the quick win.
        {false, false, true, 1, 0, false, "manual_review", 56},
        {false, false, true, 1, 1, false, "quick_win", 11},
        {false, false, true, 2, 9, false, "quick_win", 12},
        {false, false, true, 7, 4, false, "manual_review", 58},
        {false, false, true, 47, 4, false, "manual_review", 98},
        {false, false, true, 48, 4, false, "manual_review", 98},
        {false, false, true, 44, 0, false, "manual_review", 98},
        {false, false, true, UINT64_MAX, 0, false, "manual_review", 98},
        {false, false, true, UINT64_MAX, UINT64_MAX, false, "quick_win", 25},
    };
    // The UINT64_MAX cases show that counts at the top of the range still give bounded scores of
    // 98 and 25.
    for (const auto& c : cases) {
        Triage t = classify_triage(c.compliant, c.scanned, c.tagged, c.f, c.a, c.error);
        // On failure the message prints f and a to identify the case.
        EXPECT_EQ(t.tier, c.tier) << "F=" << c.f << " A=" << c.a;
        EXPECT_EQ(t.effortScore, c.score) << "F=" << c.f << " A=" << c.a;
    }
}

// The matching is exact: "Pass", a hyphenated form, a trailing space and the empty string all fall
// back to Review.
TEST(Triage, Labels) {
    struct Case {
        const char* tier;
        const char* label;
    } cases[] = {
        {"pass", "Machine Pass (Human Review Required)"},
        {"quick_win", "Quick Win (Auto-Fix)"},
        {"needs_ocr", "Needs OCR & Tag"},
        {"manual_review", "Manual Visual Fix"},
        {"error", "Error"},
        {"Pass", "Review"},
        {"quick-win", "Review"},
        {"", "Review"},
        {"pass ", "Review"},
    };
    // EXPECT_STREQ compares the text, not the pointers, of the returned C strings.
    for (const auto& c : cases) EXPECT_STREQ(triage_label(c.tier), c.label) << c.tier;
}
