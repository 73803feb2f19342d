// Reading order of one recognised page: plain row order (top to bottom, left
// to right within a row), or, on a page set in two columns, column by column
// and block by block, where a line that crosses the gutter (a heading, a
// full-width paragraph) closes the block above it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ocr/ocr_payload.h"

namespace tarvik {

// Whether a comes before b in row order: when their top edges lie within the
// row tolerance of 0.012 and within 0.6 of the taller line's height, the
// smaller x first, otherwise the smaller y first. Neither
// comes first for equal coordinates or a NaN. Not transitive (three lines of
// a slanting row can form a cycle), so it is no strict weak ordering and the
// lines are sorted with bounded_stable_sort, never std::sort.
bool compare_ocr_lines(const OcrTextLine& a, const OcrTextLine& b);

// Sorts the pending left column, then the pending right column, into row
// order and appends them to `out` in that order; both are left empty.
void flush_ocr_columns(std::vector<OcrTextLine>& out, std::vector<OcrTextLine>& left,
                       std::vector<OcrTextLine>& right);

// Puts the page's lines into reading order in place. The layout mode is
// trimmed and ASCII lower-cased: "rows" and "single_column" give row order
// only; "columns" and "multi_column" give two columns whenever the best
// gutter has a line on each side; anything else (absent, "auto") gives two
// columns only when at least three lines stand on each side and few cross.
// Answers true when the page was arranged in two columns.
bool order_ocr_lines(std::vector<OcrTextLine>& lines, const std::optional<std::string>& layoutMode);

namespace ocr_detail {

// A stable sort that completes on every input and gives back every element
// exactly once, whatever `before` answers (a comparison that is not a strict
// weak ordering included): straight insertion up to 20 elements, above that
// insertion-sorted runs of 20 merged bottom-up.
template <typename T, typename Before>
void bounded_stable_sort(std::vector<T>& items, Before before) {
    constexpr std::size_t kRun = 20;
    const std::size_t n = items.size();
    auto insertion = [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo + 1; i < hi; ++i) {
            T moving = std::move(items[i]);
            std::size_t j = i;
            while (j > lo && before(moving, items[j - 1])) {
                items[j] = std::move(items[j - 1]);
                --j;
            }
            items[j] = std::move(moving);
        }
    };
    for (std::size_t lo = 0; lo < n; lo += kRun) insertion(lo, std::min(lo + kRun, n));
    if (n <= kRun) return;
    std::vector<T> merged;
    merged.reserve(n);
    for (std::size_t width = kRun; width < n; width *= 2) {
        merged.clear();
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t i = lo;
            std::size_t j = mid;
            // Take from the right run only when it strictly comes first: stable.
            while (i < mid && j < hi) {
                if (before(items[j], items[i])) {
                    merged.push_back(std::move(items[j++]));
                } else {
                    merged.push_back(std::move(items[i++]));
                }
            }
            while (i < mid) merged.push_back(std::move(items[i++]));
            while (j < hi) merged.push_back(std::move(items[j++]));
        }
        items.swap(merged);
    }
}

// The layout mode as order_ocr_lines compares it: "auto" when absent, Unicode
// white space trimmed, ASCII letters lower-cased.
std::string normalize_layout_mode(const std::optional<std::string>& layoutMode);

}  // namespace ocr_detail

}  // namespace tarvik
