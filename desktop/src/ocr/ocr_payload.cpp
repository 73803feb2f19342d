/*
 * Turns recognised pages into the JSON array the engine takes. Each line becomes a box, a
 * confidence and its text, and any value that is NaN or infinite is written as null, since JSON
 * has no form for it.
 */
#include "ocr/ocr_payload.h"

#include <cmath>

using nlohmann::json;

namespace tarvik {

namespace {

// For example, 0.25 stays 0.25, while NaN or an infinity becomes null.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

}  // namespace

json serialize_ocr_pages(const std::vector<OcrPageLines>& pages) {
    json out = json::array();
    for (const auto& page : pages) {
        json lines = json::array();
        for (const auto& line : page.lines) {
            lines.push_back({{"box", json::array({finite_or_null(line.x), finite_or_null(line.y),
                                                  finite_or_null(line.w), finite_or_null(line.h)})},
                             {"confidence", finite_or_null(line.confidence)},
                             {"text", line.text}});
        }
        // The json type keeps object keys sorted, so "lines" comes before "page" whatever order
        // they are given in.
        out.push_back({{"lines", std::move(lines)}, {"page", page.page}});
    }
    return out;
}

}  // namespace tarvik
