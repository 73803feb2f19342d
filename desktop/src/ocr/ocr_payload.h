// Recognised text as the OCR code passes it around and as the engine receives
// it: one line with its box, one page with its lines, and the JSON array that
// goes into "ocrTag" ("pages") and the hybrid "vectorAutoTag" ("ocrPages").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvik {

// Every recognised line carries this confidence (Tesseract's own per-line
// figure is not passed on).
inline constexpr double kOcrLineConfidence = 0.95;

// One recognised line. The box is x, y, w, h as fractions of the raster's
// width and height, origin at the top left: 0 <= x, y <= 1, x + w <= 1,
// y + h <= 1, and w, h at least 0.001 unless the edge leaves less room.
struct OcrTextLine {
    std::string text;  // trimmed of Unicode white space, never empty, valid UTF-8
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    double confidence = kOcrLineConfidence;

    bool operator==(const OcrTextLine&) const = default;
};

// One recognised page: its 1-based number and its lines in reading order.
struct OcrPageLines {
    std::uint64_t page = 0;
    std::vector<OcrTextLine> lines;

    bool operator==(const OcrPageLines&) const = default;
};

// [{"lines":[{"box":[x,y,w,h],"confidence":c,"text":t},...],"page":n},...]
// in list order; keys sorted; a value that is not finite becomes null.
nlohmann::json serialize_ocr_pages(const std::vector<OcrPageLines>& pages);

}  // namespace tarvik
