#include "ocr/ocr_reading_order.h"

#include <algorithm>
#include <cmath>

#include "common/utf8_text.h"

namespace tarvik {

namespace {

constexpr double kRowTolerance = 0.012;
// Small type sets consecutive lines closer than the row tolerance: two lines
// share a row only when their top edges also lie within this share of the
// taller one's height, which the next line of a column never does.
constexpr double kRowOverlap = 0.6;
constexpr int kFirstGutter = 42;  // candidates k / 100, k = 42..58
constexpr int kLastGutter = 58;
constexpr double kWideLine = 0.54;
constexpr double kSpanningMargin = 0.05;
constexpr double kSideMargin = 0.025;
constexpr long kMinWeight = 10;
constexpr long kCrossingWeight = 6;
constexpr double kDefaultGutter = 0.5;

void sort_rows(std::vector<OcrTextLine>& lines) {
    ocr_detail::bounded_stable_sort(lines, &compare_ocr_lines);
}

bool is_wide(const OcrTextLine& l) { return l.w >= kWideLine; }

bool spans_gutter(const OcrTextLine& l, double g) {
    return l.x < g - kSpanningMargin && l.x + l.w > g + kSpanningMargin;
}

struct Gutter {
    double at = kDefaultGutter;
    long left = 0;
    long right = 0;
    long crossing = 0;
};

Gutter find_gutter(const std::vector<OcrTextLine>& lines) {
    Gutter best;
    long bestScore = -1;
    for (int k = kFirstGutter; k <= kLastGutter; ++k) {
        const double t = static_cast<double>(k) / 100.0;
        long left = 0, right = 0, crossing = 0;
        for (const auto& l : lines) {
            if (is_wide(l) || spans_gutter(l, t)) continue;
            if (l.x + l.w <= t + kSideMargin) {
                ++left;
            } else if (l.x >= t - kSideMargin) {
                ++right;
            } else {
                ++crossing;
            }
        }
        const long m = std::min(left, right);
        if (m <= 0) continue;
        const long score = kMinWeight * m - kCrossingWeight * crossing;
        if (score > bestScore) {
            bestScore = score;
            best = Gutter{t, left, right, crossing};
        }
    }
    return best;
}

}  // namespace

namespace ocr_detail {

std::string normalize_layout_mode(const std::optional<std::string>& layoutMode) {
    std::string mode = trim_unicode_white_space(layoutMode.value_or("auto"));
    for (char& c : mode) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return mode;
}

}  // namespace ocr_detail

bool compare_ocr_lines(const OcrTextLine& a, const OcrTextLine& b) {
    const double dy = std::fabs(a.y - b.y);
    if (dy < kRowTolerance && dy < kRowOverlap * std::fmax(a.h, b.h)) return a.x < b.x;
    return a.y < b.y;
}

void flush_ocr_columns(std::vector<OcrTextLine>& out, std::vector<OcrTextLine>& left,
                       std::vector<OcrTextLine>& right) {
    for (auto* column : {&left, &right}) {
        sort_rows(*column);
        for (auto& l : *column) out.push_back(std::move(l));
        column->clear();
    }
}

bool order_ocr_lines(std::vector<OcrTextLine>& lines, const std::optional<std::string>& layoutMode) {
    if (lines.size() < 2) return false;
    const std::string mode = ocr_detail::normalize_layout_mode(layoutMode);
    if (mode == "rows" || mode == "single_column") {
        sort_rows(lines);
        return false;
    }
    const Gutter gutter = find_gutter(lines);
    bool columns;
    if (mode == "columns" || mode == "multi_column") {
        columns = gutter.left > 0 && gutter.right > 0;
    } else {
        columns = gutter.left >= 3 && gutter.right >= 3 &&
                  4 * gutter.crossing <= gutter.left + gutter.right;
    }
    sort_rows(lines);
    if (!columns) return false;

    const double g = gutter.at;
    std::vector<OcrTextLine> out, left, right;
    out.reserve(lines.size());
    for (auto& l : lines) {
        if (is_wide(l) || spans_gutter(l, g)) {
            flush_ocr_columns(out, left, right);
            out.push_back(std::move(l));
        } else if (l.x >= g) {
            // A line that starts right of the gutter belongs to the right
            // column however short it is (a listing's line number in the
            // right column's margin, where the gutter search may have put
            // the gutter just left of it).
            right.push_back(std::move(l));
        } else if (l.x + l.w <= g + kSideMargin) {
            left.push_back(std::move(l));
        } else if (l.x >= g - kSideMargin) {
            right.push_back(std::move(l));
        } else if (l.x + l.w * 0.5 < g) {
            left.push_back(std::move(l));
        } else {
            right.push_back(std::move(l));
        }
    }
    flush_ocr_columns(out, left, right);
    lines = std::move(out);
    return true;
}

}  // namespace tarvik
