// PNG, JPEG and Base64 output decoded back and checked.
#include "render/image_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

// Builds a w × h image with the given number of channels, row-major and interleaved. The (x*y) %
// 17 term breaks up smooth runs, and the value wraps through & 0xFF.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, int channels) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * channels);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                px[(static_cast<std::size_t>(y) * w + x) * channels + c] =
                    static_cast<std::uint8_t>((x * 7 + y * 13 + c * 61 + (x * y) % 17) & 0xFF);
    return px;
}

// A smooth image, which JPEG at quality 82 keeps close.
std::vector<std::uint8_t> gradient(std::uint32_t w, std::uint32_t h) {
    // Three interleaved channels: red rises along x and green along y, both from 0 to 255, and
    // blue stays at 128. w and h must be at least 2, because the scaling divides by w - 1 and h -
    // 1.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* p = &px[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
            p[2] = 128;
        }
    return px;
}

// Turns the characters of a string into their bytes, with no terminating zero.
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// Each case is encoded and checked against the expected text, then decoded and checked against the
// original bytes. {0xFB, 0xFF} gives "+/8=", so the encoder must use '+' and '/'.
TEST(Base64, Rfc4648VectorsAndBothSpecialCharacters) {
    struct Case {
        Bytes in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {bytes_of(""), ""},
        {bytes_of("f"), "Zg=="},
        {bytes_of("fo"), "Zm8="},
        {bytes_of("foo"), "Zm9v"},
        {bytes_of("foob"), "Zm9vYg=="},
        {bytes_of("fooba"), "Zm9vYmE="},
        {bytes_of("foobar"), "Zm9vYmFy"},
        {Bytes{0xFB, 0xFF}, "+/8="},          // standard alphabet, not URL-safe
        {Bytes{0x00, 0x10, 0x83}, "ABCD"},
    };
    // The cases include the empty input, which must encode to "" and decode back to an empty
    // Bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.in), c.out);
        auto back = base64_decode(c.out);
        ASSERT_TRUE(back.has_value()) << c.out;
        EXPECT_EQ(*back, c.in) << c.out;
    }
}

TEST(Base64, DecoderRejectsMalformedText) {
    // These strings cover wrong padding lengths, non-zero leftover bits before the padding,
    // characters outside the standard alphabet ('!', '-', '_', a space), padding at the start and
    // padding in the middle of the text.
    for (const char* bad : {"Zg=", "Z===", "Zh==", "Zm9=", "Zm9v!A==", "=Zg=", "Zg==Zg==", "-_8=", "Zm 9v"}) {
        EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
    }
}

TEST(DataUrl, RoundTripsMimeAndBytes) {
    const Bytes data{0x89, 'P', 'N', 'G', 0xFF, 0x00};
    const std::string url = make_data_url("image/png", data);
    // The six bytes form two full 3-byte groups, which give 8 Base64 characters with no padding.
    EXPECT_EQ(url, "data:image/png;base64,iVBOR/8A");
    auto parsed = parse_data_url(url);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->mime, "image/png");
    EXPECT_EQ(parsed->data, data);
    // The URL must carry ";base64," and start with "data:", or parse_data_url returns nothing.
    EXPECT_FALSE(parse_data_url("data:image/png,plain").has_value());
    EXPECT_FALSE(parse_data_url("http://x/;base64,AAAA").has_value());
}

TEST(Png, RgbAndRgbaDecodeBackToTheSamePixels) {
    struct Case {
        std::uint32_t w, h;
        int channels;
    };
    // Sizes include 1 × 1, odd widths and a tall, narrow image, in both RGB and RGBA; decoding
    // must give back 8-bit pixels identical to the input.
    for (const Case c : {Case{1, 1, 3}, Case{37, 23, 3}, Case{64, 5, 4}, Case{3, 200, 4}}) {
        const auto px = pattern(c.w, c.h, c.channels);
        auto png = encode_png(px.data(), c.w, c.h, c.channels, c.w * c.h / 4);
        ASSERT_TRUE(png.ok()) << png.error();
        auto img = decode_png(*png);
        ASSERT_TRUE(img.ok()) << img.error();
        EXPECT_EQ(img->width, c.w);
        EXPECT_EQ(img->height, c.h);
        EXPECT_EQ(img->channels, c.channels);
        EXPECT_EQ(img->bitDepth, 8);
        EXPECT_EQ(img->pixels, px);
    }
}

// The resolution goes into a pHYs chunk (metres), before the image data; none without one.
TEST(Png, ResolutionIsWrittenWhenGiven) {
    const auto px = pattern(4, 3, 3);
    // Returns the 9 data bytes after the pHYs tag when that tag comes before IDAT, and an empty
    // string otherwise, so a pHYs after the image data counts as absent.
    auto chunk = [](const Bytes& png) {
        const std::string s(png.begin(), png.end());
        const std::size_t at = s.find("pHYs");
        return at == std::string::npos || at > s.find("IDAT") ? std::string() : s.substr(at + 4, 9);
    };
    // A resolution of 8337 per metre is 0x00002091 big-endian, written for both X and Y, followed
    // by the unit byte 1 (metre).
    auto with = encode_png(px.data(), 4, 3, 3, 0, 8337);
    ASSERT_TRUE(with.ok()) << with.error();
    EXPECT_EQ(chunk(*with), std::string("\x00\x00\x20\x91\x00\x00\x20\x91\x01", 9));
    EXPECT_EQ(decode_png(*with)->pixels, px);
    // Without the resolution argument, no pHYs chunk may appear before the image data.
    auto without = encode_png(px.data(), 4, 3, 3);
    ASSERT_TRUE(without.ok());
    EXPECT_EQ(chunk(*without), "");
}

TEST(Png, EmptyImageAndBadChannelsAreErrorsNotCrashes) {
    const std::uint8_t px[4] = {0, 0, 0, 0};
    // Zero width, zero height and a channel count other than 3 or 4 must each give an error
    // result. The same holds for text that is not a PNG.
    EXPECT_FALSE(encode_png(px, 0, 1, 3).ok());
    EXPECT_FALSE(encode_png(px, 1, 0, 4).ok());
    EXPECT_FALSE(encode_png(px, 1, 1, 2).ok());
    EXPECT_FALSE(decode_png(bytes_of("not a png at all, just some text here")).ok());
}

TEST(Jpeg, Quality82BaselineWithoutSubsamplingAndStandardTables) {
    // Sizes that are not multiples of 8 or 16 make the encoder pad partial blocks.
    const std::uint32_t w = 61, h = 45;  // not multiples of 8 or 16
    const auto px = gradient(w, h);
    auto jpeg = encode_jpeg_rgb(px.data(), w, h, 82, 12 * 1024);
    ASSERT_TRUE(jpeg.ok()) << jpeg.error();

    auto info = inspect_jpeg(*jpeg);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->width, w);
    EXPECT_EQ(info->height, h);
    EXPECT_TRUE(info->jfif);
    EXPECT_TRUE(info->baseline);
    EXPECT_FALSE(info->progressive);
    EXPECT_FALSE(info->arithmetic);
    ASSERT_EQ(info->components, 3);
    // A 1×1 sampling factor on every component means no chroma subsampling.
    for (const auto& s : info->sampling) EXPECT_EQ(s, std::make_pair(1, 1));
    // Y uses quantisation table 0, and Cb and Cr share table 1.
    EXPECT_EQ(info->quantTableOfComponent, (std::vector<int>{0, 1, 1}));

    // Quality 82: every Annex K entry scaled to (entry * 36 + 50) / 100.
    ASSERT_TRUE(info->quantTables[0].has_value());
    ASSERT_TRUE(info->quantTables[1].has_value());
    // The scale 36 is 200 - 2 × 82, and the + 50 rounds to the nearest integer. For example, entry
    // 16 gives (16 × 36 + 50) / 100 = 626 / 100 = 6, and entry 99 gives 3614 / 100 = 36.
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ((*info->quantTables[0])[k], (annex_k_luminance_table()[k] * 36 + 50) / 100) << k;
        EXPECT_EQ((*info->quantTables[1])[k], (annex_k_chrominance_table()[k] * 36 + 50) / 100) << k;
    }
    EXPECT_EQ((*info->quantTables[0])[0], 6);   // 16 at quality 82
    EXPECT_EQ((*info->quantTables[1])[63], 36);  // 99 at quality 82

    // Standard Huffman tables (optimised coding would write its own): the
    // code-length counts of T.81 Annex K.3.
    auto bits = [](const std::optional<std::vector<std::uint8_t>>& t) {
        // Skips the first byte of the stored table and keeps the next 16 bytes, the counts of
        // codes of length 1 to 16.
        return std::vector<int>(t->begin() + 1, t->begin() + 17);
    };
    ASSERT_TRUE(info->dcHuffman[0] && info->dcHuffman[1] && info->acHuffman[0] && info->acHuffman[1]);
    EXPECT_EQ(bits(info->dcHuffman[0]), (std::vector<int>{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bits(info->dcHuffman[1]), (std::vector<int>{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bits(info->acHuffman[0]), (std::vector<int>{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}));
    EXPECT_EQ(bits(info->acHuffman[1]), (std::vector<int>{0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}));

    auto img = decode_jpeg(*jpeg);
    ASSERT_TRUE(img.ok()) << img.error();
    ASSERT_EQ(img->width, w);
    ASSERT_EQ(img->height, h);
    ASSERT_EQ(img->channels, 3);
    // Sums the absolute difference of every channel sample; JPEG loss must average below 3 levels
    // per sample on this smooth image.
    long total = 0;
    for (std::size_t i = 0; i < px.size(); ++i) total += std::abs(int(px[i]) - int(img->pixels[i]));
    EXPECT_LT(static_cast<double>(total) / px.size(), 3.0);
}

TEST(Jpeg, OutputLargerThanTheInitialBufferIsComplete) {
    // Noise compresses badly, so the output outgrows a tiny starting buffer.
    const std::uint32_t w = 320, h = 520;
    const auto px = pattern(w, h, 3);
    // The last argument, 16, is the tiny starting buffer. The output must still end with the EOI
    // marker FF D9 and decode to the full size, which shows nothing was cut off when the buffer
    // grew.
    auto jpeg = encode_jpeg_rgb(px.data(), w, h, 82, 16);
    ASSERT_TRUE(jpeg.ok()) << jpeg.error();
    // More than 12 KiB proves the buffer grew well past its start.
    EXPECT_GT(jpeg->size(), 12u * 1024);
    ASSERT_GE(jpeg->size(), 4u);
    EXPECT_EQ((*jpeg)[jpeg->size() - 2], 0xFF);  // ends with EOI
    EXPECT_EQ((*jpeg)[jpeg->size() - 1], 0xD9);
    auto img = decode_jpeg(*jpeg);
    ASSERT_TRUE(img.ok()) << img.error();
    EXPECT_EQ(img->width, w);
    EXPECT_EQ(img->height, h);
}

TEST(Jpeg, BadInputIsAnErrorNotACrash) {
    const std::uint8_t px[3] = {1, 2, 3};
    // A zero width is refused.
    EXPECT_FALSE(encode_jpeg_rgb(px, 0, 1, 82).ok());
    // 70000 is more than the 65535 that the 16-bit width field of a JPEG frame header can hold.
    EXPECT_FALSE(encode_jpeg_rgb(px, 70000, 1, 82).ok());
    // A start-of-image and an APP0 marker followed by junk must give an error whose text mentions
    // JPEG, not a crash.
    auto broken = decode_jpeg(bytes_of("\xFF\xD8\xFF\xE0 truncated"));
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().find("JPEG"), std::string::npos);
}

TEST(RgbaToRgb, DropsAlphaAndHonoursTheStride) {
    // 2 x 2 pixels, rows padded to 12 bytes.
    const std::uint8_t rgba[] = {1, 2, 3, 4, 5, 6, 7, 8, 99, 99, 99, 99,
                                 9, 10, 11, 12, 13, 14, 15, 16, 99, 99, 99, 99};
    // Each row is 12 bytes: 2 pixels of 4 bytes plus 4 padding bytes (the 99s). The output keeps
    // only R, G and B of the 4 real pixels, packed with no padding.
    EXPECT_EQ(rgba_to_rgb(rgba, 2, 2, 12),
              (std::vector<std::uint8_t>{1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15}));
}
