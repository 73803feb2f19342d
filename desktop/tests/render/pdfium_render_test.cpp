// Page images, thumbnails, figure crops and OCR rasters on the real
// libpdfium.so, decoded back and measured.
#include "render/pdfium_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "render/image_codec.h"
#include "support/render_test_support.h"
#include "support/test_paths.h"

using namespace tarvik;
namespace fs = std::filesystem;
using test::real_renderer;
using test::render_fixture;

namespace {

// Parses a data URL and decodes it as PNG when the expected MIME type is image/png, otherwise as
// JPEG. On any failure it records a non-fatal expectation and returns an empty DecodedImage, so
// the caller's later size checks fail instead of reading a missing image.
DecodedImage decode_url(const std::string& url, const std::string& mime) {
    auto parsed = parse_data_url(url);
    EXPECT_TRUE(parsed.has_value());
    // Without a parsed URL there are no bytes to decode, so the empty image is returned here.
    if (!parsed) return {};
    EXPECT_EQ(parsed->mime, mime);
    // Any MIME type other than image/png takes the JPEG decoder; the check just above has already
    // flagged a mismatch.
    auto img = mime == "image/png" ? decode_png(parsed->data) : decode_jpeg(parsed->data);
    EXPECT_TRUE(img.ok()) << (img.ok() ? "" : img.error());
    return img.ok() ? *img : DecodedImage{};
}

// Mean of the red, green and blue bytes of the pixels in [x0, x1) × [y0, y1).
double mean_level(const DecodedImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                  std::uint32_t y1) {
    // The region is clipped to the image, so a rectangle that runs past the edge averages only the
    // pixels inside it.
    double sum = 0;
    std::size_t n = 0;
    // The index uses img.channels as the stride, so RGB and RGBA images both work; only the first
    // three bytes of each pixel are summed, and alpha is ignored.
    for (std::uint32_t y = y0; y < y1 && y < img.height; ++y)
        for (std::uint32_t x = x0; x < x1 && x < img.width; ++x)
            for (int c = 0; c < 3; ++c, ++n)
                sum += img.pixels[(static_cast<std::size_t>(y) * img.width + x) * img.channels + c];
    // -1 marks an empty region, which fails both the "< 10" and the "> 245" style checks.
    return n ? sum / n : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Size rules as pure functions.

TEST(RenderSizeRules, BitmapSizeTable) {
    // pw and ph are the page size in points, w is the requested width, m is the optional height
    // cap, and ew and eh are the expected bitmap size.
    struct Case {
        float pw, ph;
        std::int32_t w;
        std::optional<std::int32_t> m;
        std::int32_t ew, eh;
    };
    // The scaled side is rounded to nearest: 960·792/612 ≈ 1242.4 gives 1242, and
    // 960·841.89/595.28 ≈ 1357.7 gives 1358. When the height would pass the cap, the height
    // becomes the cap and the width is scaled back: 200×2000 at 176 would be 1760 tall, so it is
    // 520 tall and 520·200/2000 = 52 wide.
    const std::vector<Case> cases = {
        {612, 792, 960, std::nullopt, 960, 1242},      // US Letter page image
        {595.28f, 841.89f, 960, std::nullopt, 960, 1358},  // A4 page image
        {612, 792, 176, 520, 176, 228},                // thumbnail
        {200, 2000, 176, 520, 52, 520},                // tall thumbnail capped
        {612, 1008, 1800, 2400, 1457, 2400},           // OCR raster capped
        {612, 792, 1800, 2400, 1800, 2329},            // OCR raster
        {792, 612, 1100, std::nullopt, 1100, 850},     // landscape figure rendering
        {612, 792, 1100, std::nullopt, 1100, 1424},
    };
    for (const auto& c : cases) {
        // render_detail functions are pure, so these cases need no PDFium library.
        const auto s = render_detail::bitmap_size(c.pw, c.ph, c.w, c.m);
        EXPECT_EQ(s.width, c.ew) << c.pw << " x " << c.ph << " at " << c.w;
        EXPECT_EQ(s.height, c.eh) << c.pw << " x " << c.ph << " at " << c.w;
    }
    // Degenerate pages saturate instead of wrapping: a zero-width page gives
    // no width, a huge scale gives the int32 bound.
    EXPECT_EQ(render_detail::bitmap_size(0, 792, 960, std::nullopt).width, 0);
    // 960/0.0001 points per point times 1e6 points overflows int32 by far, so the expected result
    // is the saturated maximum.
    EXPECT_EQ(render_detail::bitmap_size(0.0001f, 1e6f, 960, std::nullopt).height,
              std::numeric_limits<std::int32_t>::max());
}

TEST(RenderSizeRules, VisualCheckWidthIs150DpiWithinLimits) {
    // The width is the page width at 150 DPI, clamped to 300..2400 and rounded: 612·150/72 = 1275,
    // 100 pt gives 208 and is raised to 300, and 1151.5 pt gives 2398.96, which rounds to 2399.
    const std::vector<std::pair<float, std::int32_t>> cases = {
        {612, 1275}, {595.28f, 1240}, {100, 300}, {3000, 2400}, {144, 300}, {1152, 2400}, {1151.5f, 2399}};
    // The page width is streamed into the failure message so that a failing case can be
    // identified.
    for (const auto& [pw, w] : cases) EXPECT_EQ(render_detail::visual_check_width(pw), w) << pw;
}

// The OCR raster's resolution: 1800 px across Letter is 211.76 DPI = 8337 px/m.
TEST(RenderSizeRules, RasterResolutionFromThePageWidth) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The case 1800 px over 72 pt is 1800 DPI, and 1800/0.0254 ≈ 70866. Zero, negative, NaN, and
    // widths so large or so small that the result is not a usable count all give 0.
    const std::vector<std::tuple<std::uint32_t, double, std::uint32_t>> cases = {
        {1800, 612, 8337}, {1800, 595.28, 8571}, {1800, 72, 70866}, {1275, 612, 5906},
        {1800, 0, 0}, {1800, -5, 0}, {1800, nan, 0}, {1800, 1e300, 0}, {0, 612, 0}, {1800, 1e-12, 0}};
    // Structured bindings unpack each tuple as pixels, points and expected pixels per metre.
    for (const auto& [px, pt, ppm] : cases) EXPECT_EQ(render_detail::raster_pixels_per_metre(px, pt), ppm) << px << " " << pt;
}

TEST(RenderSizeRules, FigureCropRectangles) {
    struct Case {
        std::uint32_t W, H;
        std::array<double, 4> box;
        render_detail::CropRect expect;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The box is {x, y, width, height} as fractions of the page, with y measured from the top. The
    // crop adds margins of at least 8 pixels: in the 100×100 case the box spans 10..15, so the
    // crop spans 2..23, 21 pixels. It is then clipped to the image, which is why y ≈ 849 leaves
    // only 850 − 836 = 14 rows. A box off the page shrinks to the last pixel, and NaN gives a
    // 16×16 crop at the origin.
    const std::vector<Case> cases = {
        {1100, 1424, {0, 0, 1, 1}, {0, 0, 1100, 1424}},
        {1100, 850, {0.2, 0.999, 0.3, 0.01}, {203, 836, 363, 14}},  // only 14 rows remain
        {1100, 850, {0.2, 0.99, 0.3, 0.01}, {203, 828, 363, 22}},
        {1100, 850, {0.5, 0.5, 0, 0}, {533, 412, 33, 25}},          // margins only
        {1100, 850, {0.9995, 0.5, 0.1, 0.1}, {1082, 412, 18, 110}},
        {1100, 850, {1.5, 1.5, 1, 1}, {1099, 849, 1, 1}},           // beyond the page: one pixel
        {1100, 850, {-1, -1, 0.001, 0.001}, {0, 0, 34, 26}},
        {1100, 850, {nan, nan, nan, nan}, {0, 0, 16, 16}},
        {100, 100, {0.1, 0.1, 0.05, 0.05}, {2, 2, 21, 21}},         // 8-pixel minimum margins
    };
    for (const auto& c : cases) {
        // W and H are the rendered bitmap size, not the page size in points.
        const auto r = render_detail::figure_crop_rect(c.W, c.H, c.box);
        EXPECT_EQ(r.x, c.expect.x) << c.box[0] << "," << c.box[1];
        EXPECT_EQ(r.y, c.expect.y) << c.box[0] << "," << c.box[1];
        EXPECT_EQ(r.width, c.expect.width) << c.box[0] << "," << c.box[1];
        EXPECT_EQ(r.height, c.expect.height) << c.box[0] << "," << c.box[1];
    }
}

// ---------------------------------------------------------------------------
// The same rules through real renderings.

TEST(RenderSizes, RealRenderingsMatchTheTable) {
    auto r = real_renderer();
    // The three operations use different size rules and encodings. Page images and OCR rasters are
    // checked as 3-channel PNG, and thumbnails as JPEG.
    enum Op { PageImage, Thumbnail, Ocr };
    struct Case {
        const char* file;
        std::uint64_t page;
        Op op;
        std::uint16_t width;
        std::uint32_t ew, eh;
    };
    const std::vector<Case> cases = {
        {"letter.pdf", 1, PageImage, 960, 960, 1242},
        {"sizes.pdf", 2, PageImage, 960, 960, 1358},  // A4
        {"sizes.pdf", 1, Thumbnail, 176, 176, 228},
        {"sizes.pdf", 3, Thumbnail, 176, 52, 520},    // 200 x 2000 pt
        {"sizes.pdf", 1, Thumbnail, 50, 100, 129},    // width limited to 100..320
        {"sizes.pdf", 1, Thumbnail, 1000, 320, 414},
        {"sizes.pdf", 4, Ocr, 1800, 1457, 2400},      // 612 x 1008 pt
        {"letter.pdf", 1, Ocr, 1800, 1800, 2329},
        {"rotated.pdf", 1, PageImage, 960, 960, 742},  // /Rotate 90 swaps the sides
        {"cropped.pdf", 1, PageImage, 300, 300, 300},  // the CropBox, not the MediaBox
    };
    for (const auto& c : cases) {
        // The operation is printed as its enum number, so 0, 1 and 2 stand for PageImage,
        // Thumbnail and Ocr.
        SCOPED_TRACE(std::string(c.file) + " p." + std::to_string(c.page) + " op " + std::to_string(c.op));
        DecodedImage img;
        std::uint32_t w = 0, h = 0;
        if (c.op == PageImage) {
            auto p = render_page_png(*r, render_fixture(c.file), c.page, c.width);
            ASSERT_TRUE(p.ok()) << p.error();
            EXPECT_EQ(p->page, c.page);
            w = p->width;
            h = p->height;
            img = decode_url(p->dataUrl, "image/png");
            // Page images carry no alpha channel, unlike figure crops, which decode with 4
            // channels.
            EXPECT_EQ(img.channels, 3);
        } else if (c.op == Thumbnail) {
            auto t = render_thumbnail_batch(*r, render_fixture(c.file), {c.page}, c.width);
            ASSERT_TRUE(t.ok()) << t.error();
            ASSERT_EQ(t->size(), 1u);
            w = (*t)[0].width;
            h = (*t)[0].height;
            // A thumbnail's reported size must match the size of the decoded JPEG, checked below
            // along with the expected size.
            img = decode_url((*t)[0].dataUrl, "image/jpeg");
        } else {
            auto o = render_ocr_raster(*r, render_fixture(c.file), c.page, c.width);
            ASSERT_TRUE(o.ok()) << o.error();
            w = o->widthPx;
            h = o->heightPx;
            auto d = decode_png(o->png);
            ASSERT_TRUE(d.ok()) << d.error();
            img = *d;
            EXPECT_EQ(img.channels, 3);
        }
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
        EXPECT_EQ(img.width, c.ew);
        EXPECT_EQ(img.height, c.eh);
        EXPECT_EQ(img.bitDepth, 8);
    }
}

TEST(PageImage, PageZeroRendersTheFirstPageAndReportsZero) {
    auto r = real_renderer();
    // Page 0 is accepted and renders the same page as page 1, while the result still reports 0 as
    // the page number.
    auto zero = render_page_png(*r, render_fixture("five_pages.pdf"), 0, 400);
    auto one = render_page_png(*r, render_fixture("five_pages.pdf"), 1, 400);
    auto two = render_page_png(*r, render_fixture("five_pages.pdf"), 2, 400);
    ASSERT_TRUE(zero.ok() && one.ok() && two.ok());
    EXPECT_EQ(zero->page, 0u);
    EXPECT_EQ(one->page, 1u);
    EXPECT_EQ(zero->dataUrl.rfind("data:image/png;base64,", 0), 0u);
    // Identical data URLs for pages 0 and 1 show that the pixels and the encoding are
    // byte-for-byte the same.
    EXPECT_EQ(zero->dataUrl, one->dataUrl);  // same pixels, same encoder
    EXPECT_NE(one->dataUrl, two->dataUrl);   // another page

    const auto j = rendered_page_json(*zero);
    // The JSON keeps this key order, and the height is 400·792/612 ≈ 517.6, rounded to 518.
    EXPECT_EQ(j.dump().rfind(R"({"page":0,"width":400,"height":518,"dataUrl":"data:image/png;base64,)", 0), 0u);
}

TEST(PageImage, PagesBeyondTheDocumentAreOutOfBounds) {
    auto r = real_renderer();
    struct Case {
        std::uint64_t page;
        const char* prefix;
    };
    // UINT64_MAX must appear in full decimal form in the message, so the page number is not
    // narrowed before formatting.
    for (const Case c : {Case{6, "PDFium page 6 out of bounds: "}, Case{9, "PDFium page 9 out of bounds: "},
                         Case{65537, "PDFium page 65537 out of bounds: "},
                         Case{UINT64_MAX, "PDFium page 18446744073709551615 out of bounds: "}}) {
        auto p = render_page_png(*r, render_fixture("five_pages.pdf"), c.page, 400);
        ASSERT_FALSE(p.ok()) << c.page;
        // rfind with position 0 tests only whether the error starts with the prefix; the reason
        // that follows it is left open.
        EXPECT_EQ(p.error().rfind(c.prefix, 0), 0u) << p.error();
        auto o = render_ocr_raster(*r, render_fixture("five_pages.pdf"), c.page, 400);
        ASSERT_FALSE(o.ok());
        EXPECT_EQ(o.error().rfind(c.prefix, 0), 0u) << o.error();
        auto f = render_figure_crop_png(*r, render_fixture("five_pages.pdf"), c.page, {0, 0, 1, 1});
        ASSERT_FALSE(f.ok());
        EXPECT_EQ(f.error().rfind(c.prefix, 0), 0u) << f.error();
    }
    // A document without pages reports page 1 as out of bounds, the same way as a page past the
    // end.
    auto empty = render_page_png(*r, render_fixture("empty.pdf"), 1, 400);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().rfind("PDFium page 1 out of bounds: ", 0), 0u) << empty.error();
}

TEST(PageImage, RotationAndCropBoxAreApplied) {
    auto r = real_renderer();
    // Rotated: the square drawn at the lower left of the unrotated page shows
    // at the upper left.
    auto rot = render_page_png(*r, render_fixture("rotated.pdf"), 1, 792);  // 1 px per point
    ASSERT_TRUE(rot.ok()) << rot.error();
    const auto ri = decode_url(rot->dataUrl, "image/png");
    // At 1 px per point the rotated Letter page is 792 wide and 612 tall, so the sides are
    // swapped.
    ASSERT_EQ(ri.width, 792u);
    ASSERT_EQ(ri.height, 612u);
    // The dark square sits at the upper left; the lower-left and upper-right samples must stay
    // white, which rules out other rotations.
    EXPECT_LT(mean_level(ri, 5, 5, 50, 50), 10);
    EXPECT_GT(mean_level(ri, 5, 570, 50, 607), 245);
    EXPECT_GT(mean_level(ri, 740, 5, 787, 50), 245);

    // Cropped: 300 x 300 points; the square at the crop's lower left shows,
    // the one at the media box's corner is outside.
    auto crop = render_page_png(*r, render_fixture("cropped.pdf"), 1, 300);
    ASSERT_TRUE(crop.ok()) << crop.error();
    const auto ci = decode_url(crop->dataUrl, "image/png");
    ASSERT_EQ(ci.width, 300u);
    ASSERT_EQ(ci.height, 300u);
    // Rows 273..297 are the bottom 27 points of the 300-point crop box, where the square must
    // appear.
    EXPECT_LT(mean_level(ci, 3, 273, 27, 297), 10);
    EXPECT_GT(mean_level(ci, 40, 0, 300, 260), 250);
}

TEST(PageImage, OversizedPageIsRefusedBeforeAllocation) {
    // 10 x 14400 pt at 960 px wide would be 960 x 1,382,400 pixels.
    auto r = real_renderer();
    // The size check happens before the bitmap is allocated: 960 × 1,382,400 ≈ 1.33e9 pixels
    // exceeds the 1e8 limit.
    auto p = render_page_png(*r, render_fixture("huge_page.pdf"), 1, 960);
    ASSERT_FALSE(p.ok());
    // The message gives the bitmap size and the limit, both in whole pixels without separators.
    EXPECT_EQ(p.error(),
              "PDFium render failed: the page would need a bitmap of 960 x 1382400 pixels, more "
              "than the limit of 100000000 pixels");
    auto f = render_figure_crop_png(*r, render_fixture("huge_page.pdf"), 1, {0, 0, 1, 1});
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().rfind("PDFium render failed: the page would need a bitmap of 1100 x ", 0), 0u);
    // The OCR raster caps the height, so the same page is fine there.
    auto o = render_ocr_raster(*r, render_fixture("huge_page.pdf"), 1, 1800);
    ASSERT_TRUE(o.ok()) << o.error();
    EXPECT_EQ(o->heightPx, 2400u);
    EXPECT_EQ(o->widthPx, 2u);
}

// ---------------------------------------------------------------------------
// Thumbnails.

TEST(Thumbnails, RequestOrderRepeatsAndInvalidEntries) {
    auto r = real_renderer();
    // Duplicates keep only their first occurrence, page 0 and pages past the end are skipped, and
    // the results follow the request order.
    auto t = render_thumbnail_batch(*r, render_fixture("five_pages.pdf"), {3, 1, 3, 0, 99}, 176);
    ASSERT_TRUE(t.ok()) << t.error();
    ASSERT_EQ(t->size(), 2u);
    EXPECT_EQ((*t)[0].page, 3u);
    EXPECT_EQ((*t)[1].page, 1u);
    EXPECT_NE((*t)[0].dataUrl, (*t)[1].dataUrl);
    for (const auto& p : *t) {
        EXPECT_EQ(p.width, 176u);
        EXPECT_EQ(p.height, 228u);
        auto parsed = parse_data_url(p.dataUrl);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->mime, "image/jpeg");
        auto info = inspect_jpeg(parsed->data);
        ASSERT_TRUE(info.ok()) << info.error();
        EXPECT_TRUE(info->baseline);
        EXPECT_EQ(info->width, 176u);
        EXPECT_EQ(info->height, 228u);
        // Every component has 1×1 sampling, meaning no chroma subsampling.
        for (const auto& s : info->sampling) EXPECT_EQ(s, std::make_pair(1, 1));
        ASSERT_TRUE(info->quantTables[0].has_value());
        // The quantization tables are the JPEG Annex K luminance and chrominance tables scaled for
        // quality 82.
        EXPECT_EQ(*info->quantTables[0], scaled_quant_table(annex_k_luminance_table(), 82));
        EXPECT_EQ(*info->quantTables[1], scaled_quant_table(annex_k_chrominance_table(), 82));
    }
}

TEST(Thumbnails, OnlyTheFirst48EntriesAreLookedAt) {
    auto r = real_renderer();
    // 47 copies of page 1 collapse to one result, so the 48th entry, page 2, is the only other
    // page rendered.
    std::vector<std::uint64_t> pages(47, 1);
    pages.push_back(2);  // 48th entry: rendered
    pages.push_back(3);  // 49th: ignored
    pages.push_back(4);
    auto t = render_thumbnail_batch(*r, render_fixture("five_pages.pdf"), pages, 100);
    ASSERT_TRUE(t.ok()) << t.error();
    ASSERT_EQ(t->size(), 2u);
    EXPECT_EQ((*t)[0].page, 1u);
    EXPECT_EQ((*t)[1].page, 2u);

    std::vector<std::uint64_t> sixty;
    // The entries cycle through pages 1..5, so all five appear within the first 48 entries and the
    // 48-entry limit removes no page.
    for (int i = 0; i < 60; ++i) sixty.push_back(i % 5 + 1);
    auto all = render_thumbnail_batch(*r, render_fixture("five_pages.pdf"), sixty, 100);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->size(), 5u);
}

TEST(Thumbnails, EmptyRequestStillOpensTheDocument) {
    auto r = real_renderer();
    // An empty page list still reads the file: it succeeds with no thumbnails for a real file and
    // fails for a missing one.
    auto ok = render_thumbnail_batch(*r, render_fixture("five_pages.pdf"), {}, 180);
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_TRUE(ok->empty());
    auto missing = render_thumbnail_batch(*r, render_fixture("no_such_file.pdf"), {}, 180);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind("Failed to read PDF for thumbnails (", 0), 0u) << missing.error();
}

TEST(Thumbnails, RenderFailureEndsTheWholeBatch) {
    // A 10 x 14400 pt page is 0 pixels wide at thumbnail scale.
    auto r = real_renderer();
    // 10·520/14400 ≈ 0.36 rounds to a width of 0. That render error fails the whole call rather
    // than dropping the page.
    auto t = render_thumbnail_batch(*r, render_fixture("huge_page.pdf"), {1}, 180);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().rfind("PDFium thumbnail render failed on p.1: ", 0), 0u) << t.error();
}

// ---------------------------------------------------------------------------
// Figure crops.

TEST(FigureCrop, WholePageAndEdgeOfALandscapePage) {
    auto r = real_renderer();
    auto whole = render_figure_crop_png(*r, render_fixture("letter.pdf"), 1, {0, 0, 1, 1});
    ASSERT_TRUE(whole.ok()) << whole.error();
    const auto wi = decode_url(*whole, "image/png");
    EXPECT_EQ(wi.width, 1100u);
    EXPECT_EQ(wi.height, 1424u);
    // Figure crops are PNG with an alpha channel, so they decode with 4 channels, unlike page
    // images.
    EXPECT_EQ(wi.channels, 4);  // RGBA
    EXPECT_EQ(wi.bitDepth, 8);

    // sizes.pdf page 5 is 792 x 612 pt: rendered 1100 x 850.
    auto edge = render_figure_crop_png(*r, render_fixture("sizes.pdf"), 5, {0.2, 0.999, 0.3, 0.01});
    ASSERT_TRUE(edge.ok()) << edge.error();
    const auto ei = decode_url(*edge, "image/png");
    EXPECT_EQ(ei.width, 363u);
    EXPECT_EQ(ei.height, 14u);
    auto near = render_figure_crop_png(*r, render_fixture("sizes.pdf"), 5, {0.2, 0.99, 0.3, 0.01});
    ASSERT_TRUE(near.ok());
    EXPECT_EQ(decode_url(*near, "image/png").height, 22u);
}

TEST(FigureCrop, CropHoldsThePixelsOfThatRegion) {
    // The grey band of letter.pdf (72..540 x 500..620 pt) against white.
    auto r = real_renderer();
    const double W = 612, H = 792;
    // The top edge is 610 pt from the bottom, so (792 − 610)/792 measured from the top. The box is
    // 100..500 × 510..610 pt, which lies inside the band.
    auto band = render_figure_crop_png(*r, render_fixture("letter.pdf"), 1,
                                       {100 / W, (H - 610) / H, 400 / W, 100 / H});
    ASSERT_TRUE(band.ok()) << band.error();
    const auto bi = decode_url(*band, "image/png");
    // The middle of the crop is inside the band (0.85 grey = 217).
    const double mid = mean_level(bi, bi.width / 2 - 5, bi.height / 2 - 5, bi.width / 2 + 5, bi.height / 2 + 5);
    // The expected level is 0.85·255 = 216.75, and the tolerance of 2 allows for rounding and
    // smoothing.
    EXPECT_NEAR(mid, 217, 2);
}

// ---------------------------------------------------------------------------
// Forms and annotations.

TEST(Forms, FieldsShowEverywhereOtherAnnotationsNotInOcrRasters) {
    // At 612 px one pixel is one point: the field value sits at x 72..372,
    // y 172..232 from the top; the square annotation at 400..500, 592..692.
    auto r = real_renderer();
    // A 612-pixel width gives 1 px per point on Letter, so the point coordinates in the comment
    // above map directly to pixels.
    auto page = render_page_png(*r, render_fixture("form.pdf"), 1, 612);
    ASSERT_TRUE(page.ok()) << page.error();
    const auto pi = decode_url(page->dataUrl, "image/png");
    auto ocr = render_ocr_raster(*r, render_fixture("form.pdf"), 1, 612);
    ASSERT_TRUE(ocr.ok()) << ocr.error();
    auto oi = decode_png(ocr->png);
    ASSERT_TRUE(oi.ok());

    EXPECT_LT(mean_level(pi, 410, 602, 490, 682), 10);   // square drawn
    // The OCR raster leaves out the square annotation, so its area stays white.
    EXPECT_GT(mean_level(*oi, 410, 602, 490, 682), 250);  // not in the OCR raster
    EXPECT_LT(mean_level(pi, 72, 172, 372, 232), 235);   // field value drawn
    // The threshold of 235 only requires some dark text pixels in the field area, not solid fill.
    EXPECT_LT(mean_level(*oi, 72, 172, 372, 232), 235);  // and in the OCR raster too
    // Outside both: white.
    EXPECT_GT(mean_level(pi, 100, 400, 300, 500), 250);
}
