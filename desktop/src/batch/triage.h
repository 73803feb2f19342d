// Triage: where an audited file stands and how much remediation work is
// left, as one of five tiers and an effort score from 0 (nothing to do) to
// 100 (the analysis failed). Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik {

struct Triage {
    std::string tier;  // "pass", "quick_win", "needs_ocr", "manual_review" or "error"
    std::uint8_t effortScore = 0;
};

// The first rule that matches decides: an error; compliant or no failed check
// (pass); scanned or untagged (needs OCR); else by the failed checks that
// the automatic fix cannot repair (quick win or manual review).
Triage classify_triage(bool compliant, bool isLikelyScanned, bool hasStructTree,
                       std::uint64_t failedChecks, std::uint64_t autoFixableChecks, bool isError);

// The display label of a tier identifier (exact, case-sensitive); "Review"
// for any other text.
const char* triage_label(std::string_view tier);

}  // namespace tarvik
