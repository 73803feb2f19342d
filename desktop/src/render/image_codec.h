// Image encoding for rendered pages: 8-bit PNG (libpng), baseline JPEG
// (libjpeg-turbo), standard Base64 and data URLs; plus the decoders and the
// JPEG inspection that the tests and tools use to check what was written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tarvik {

using Bytes = std::vector<std::uint8_t>;

// Encodes rows of width × channels bytes (top row first, no padding) as an
// 8-bit PNG: channels 3 gives RGB, 4 gives RGBA. `reserve` is the initial
// size of the output buffer. A `pixelsPerMetre` above 0 is written as the
// image's resolution (pHYs, both ways). The error text is libpng's description.
Result<Bytes> encode_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                         int channels, std::size_t reserve = 0, std::uint32_t pixelsPerMetre = 0);

// Encodes an 8-bit RGB image as a baseline JFIF JPEG: quality on the common
// 1..100 scale (tables of ITU-T T.81 Annex K scaled by the IJG formula), no
// chroma subsampling (all sampling factors 1), standard Huffman tables.
Result<Bytes> encode_jpeg_rgb(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height,
                              int quality, std::size_t reserve = 0);

// RGBA rows → RGB rows (alpha dropped, colours unchanged). `stride` is the
// distance between rows of the source in bytes (0: 4 × width).
std::vector<std::uint8_t> rgba_to_rgb(const std::uint8_t* rgba, std::uint32_t width,
                                      std::uint32_t height, std::size_t stride = 0);

// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding).
std::string base64_encode(const std::uint8_t* data, std::size_t size);
inline std::string base64_encode(const Bytes& data) { return base64_encode(data.data(), data.size()); }
// Strict decoder of the same alphabet; nothing on any malformed input.
std::optional<Bytes> base64_decode(std::string_view text);

// "data:<mime>;base64,<Base64 of data>".
std::string make_data_url(std::string_view mime, const Bytes& data);
// Splits a Base64 data URL into its MIME type and decoded bytes.
struct DataUrl {
    std::string mime;
    Bytes data;
};
std::optional<DataUrl> parse_data_url(std::string_view url);

// A decoded image: rows of width × channels bytes, top row first.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;   // 3 (RGB) or 4 (RGBA); 1 for grey JPEGs
    int bitDepth = 0;   // bits per channel in the file
    std::vector<std::uint8_t> pixels;
};

// Decodes a PNG file as written by encode_png (8-bit grey/RGB/RGBA; palette
// and 16-bit files are expanded/stripped to 8 bits).
Result<DecodedImage> decode_png(const Bytes& png);
// Decodes a JPEG file to RGB (or grey).
Result<DecodedImage> decode_jpeg(const Bytes& jpeg);

// What a JPEG file's headers say.
struct JpegInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 0;
    bool jfif = false;
    bool progressive = false;
    bool arithmetic = false;
    // Baseline: 8-bit sequential Huffman with 8-bit quantisation tables.
    bool baseline = false;
    std::vector<std::pair<int, int>> sampling;  // (h, v) per component
    std::vector<int> quantTableOfComponent;     // table slot per component
    // Quantisation tables by slot, 64 entries each in natural (row) order;
    // empty slots are absent.
    std::array<std::optional<std::array<std::uint16_t, 64>>, 4> quantTables;
    // Huffman tables (bits[17] then values) by slot, as found in the file.
    std::array<std::optional<std::vector<std::uint8_t>>, 4> dcHuffman;
    std::array<std::optional<std::vector<std::uint8_t>>, 4> acHuffman;
};
Result<JpegInfo> inspect_jpeg(const Bytes& jpeg);

// The quantisation tables of ITU-T T.81 Annex K (luminance, chrominance) in
// natural order, and the table a given quality yields:
// entry × scale / 100 rounded (scale 5000/q below 50, else 200 − 2q),
// limited to 1..255.
const std::array<std::uint16_t, 64>& annex_k_luminance_table();
const std::array<std::uint16_t, 64>& annex_k_chrominance_table();
std::array<std::uint16_t, 64> scaled_quant_table(const std::array<std::uint16_t, 64>& base,
                                                  int quality);

}  // namespace tarvik
