/*
 * Maps an analysis outcome to a triage tier with an effort score, and a tier to its label. The
 * cases are tested in order: error, pass, OCR, then by how f compares with a. Scores come out as
 * pass 0, quick_win 11–36, needs_ocr 45–65, manual_review 56–98, error 100.
 */
#include "batch/triage.h"

#include <algorithm>

namespace tarvik {

Triage classify_triage(bool compliant, bool isLikelyScanned, bool hasStructTree,
                       std::uint64_t f, std::uint64_t a, bool isError) {
    auto make = [](const char* tier, std::uint64_t score) {
        return Triage{tier, static_cast<std::uint8_t>(score)};
    };
    if (isError) return make("error", 100);
    if (compliant || f == 0) return make("pass", 0);
    if (isLikelyScanned || !hasStructTree) {
        // f = 7 gives 45 + 3 = 48; from f = 40 on, the score stays at 65.
        return make("needs_ocr", 45 + std::min<std::uint64_t>(f, 40) / 2);
    }
    // The failed checks that the automatic fix cannot repair.
    const std::uint64_t d = f >= a ? f - a : 0;
    // With a = 0, d equals f: f = 10 gives 65.
    if (a == 0) return make("manual_review", 55 + std::min<std::uint64_t>(d, 43));
    // f = 3 and a = 5 gives 10 + 3 = 13.
    if (f <= a) return make("quick_win", 10 + std::min<std::uint64_t>(f, 15));
    // Here f > a, so d is at least 1: f = 5 and a = 4 gives 28 + 4 = 32.
    if (d <= 2) return make("quick_win", 28 + 4 * d);
    return make("manual_review", 55 + std::min<std::uint64_t>(d, 43));
}

const char* triage_label(std::string_view tier) {
    if (tier == "pass") return "Machine Pass (Human Review Required)";
    if (tier == "quick_win") return "Quick Win (Auto-Fix)";
    if (tier == "needs_ocr") return "Needs OCR & Tag";
    if (tier == "manual_review") return "Manual Visual Fix";
    if (tier == "error") return "Error";
    // Any other tier text falls through to "Review".
    return "Review";
}

}  // namespace tarvik
