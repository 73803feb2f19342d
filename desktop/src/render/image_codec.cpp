// PNG through libpng, JPEG through libjpeg-turbo, Base64 and data URLs.
//
// Both C libraries report fatal errors by longjmp. Every function below that
// calls setjmp keeps only trivially destructible locals alive across the
// library calls, and the callbacks that touch C++ objects finish (and catch)
// before they hand an error back to the library.
#include "render/image_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace tarvik {

namespace {

// Encodes pixel rows as PNG through libpng and as JPEG through libjpeg, decodes both back, reads
// JPEG header details, and converts bytes to and from Base64 and data URLs. Each library call sits
// in a *_raw helper that owns the setjmp. The public function builds the state structs the helper
// and its callbacks share (PngState, JpegError, JpegDest, JpegReadOut), and turns a false return
// into a Result error using the message left in that state. PNG output grows through a write
// callback that appends to a vector. JPEG output goes into a pre-sized vector that doubles when
// full and is trimmed when compression ends.
constexpr std::size_t kMinOutput = 4096;

// ---------------------------------------------------------------------------
// PNG

struct PngState {
    // Target vector that png_on_write appends to; set by encode_png before encoding starts.
    Bytes* out = nullptr;
    const Bytes* in = nullptr;
    std::size_t inPos = 0;
    // Filled by png_on_error, or by png_encode_raw when creation fails; encode_png returns it as
    // the error text.
    char error[256] = {0};
};

// Copies libpng's message into the fixed buffer, with a fallback text when msg is null, then
// longjmps back to the setjmp in png_encode_raw; snprintf truncates messages longer than 255
// bytes.
void png_on_error(png_structp png, png_const_charp msg) {
    auto* st = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(st->error, sizeof st->error, "%s", msg ? msg : "unknown libpng error");
    png_longjmp(png, 1);
}

// Warnings are dropped, so libpng prints nothing and does not stop.
void png_on_warning(png_structp, png_const_charp) {}

// The append may throw bad_alloc. The exception is caught here so it never unwinds through
// libpng's C frames, and png_error, which longjmps, is only called after the catch block has
// finished.
void png_on_write(png_structp png, png_bytep data, png_size_t len) {
    auto* st = static_cast<PngState*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        st->out->insert(st->out->end(), data, data + len);
    } catch (...) {
        failed = true;
    }
    if (failed) png_error(png, "out of memory while writing the PNG file");
}

// Nothing to flush: the output lives in memory.
void png_on_flush(png_structp) {}

// Returns false with st->error set on any libpng failure; the structs are destroyed on both the
// success and the failure path.
bool png_encode_raw(PngState* st, const std::uint8_t* pixels, std::uint32_t width,
                    std::uint32_t height, int channels, std::uint32_t pixelsPerMetre) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, st, png_on_error, png_on_warning);
    if (png == nullptr) {
        std::snprintf(st->error, sizeof st->error, "libpng could not create its write state");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(st->error, sizeof st->error, "libpng could not create its info state");
        return false;
    }
    // libpng errors jump back here after png_on_error has stored the message; destroying both
    // structs releases everything created before the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, st, png_on_write, png_on_flush);
    // Always 8 bits per channel: 4 channels give RGBA, any other count (only 3 reaches here) gives
    // RGB.
    png_set_IHDR(png, info, width, height, 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Same horizontal and vertical resolution, in pixels per metre; 0 writes no pHYs chunk.
    if (pixelsPerMetre > 0) png_set_pHYs(png, info, pixelsPerMetre, pixelsPerMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // Rows are packed with no padding; size_t keeps row * y from overflowing 32 bits, e.g. width
    // 1000 with 3 channels gives 3000 bytes per row.
    const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    for (std::uint32_t y = 0; y < height; ++y) {
        png_write_row(png, const_cast<png_bytep>(pixels + row * y));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---------------------------------------------------------------------------
// JPEG

struct JpegError {
    // The libjpeg error manager must stay the first member, because jpeg_on_error casts cinfo->err
    // back to the whole JpegError.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Formats the pending libjpeg error into message, then longjmps to the setjmp of jpeg_encode_raw
// or jpeg_read_raw. The caller reads the message after the helper returns false.
void jpeg_on_error(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings and trace messages are discarded.
void jpeg_on_message(j_common_ptr) {}

// pub comes first for the same cast back from cinfo->dest.
struct JpegDest {
    jpeg_destination_mgr pub;
    Bytes* out;
};

// The whole pre-sized vector is offered as output space, so its starting size must be above zero;
// encode_jpeg_rgb makes it at least kMinOutput.
void jpeg_dest_init(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<JpegDest*>(cinfo->dest);
    d->pub.next_output_byte = d->out->data();
    d->pub.free_in_buffer = d->out->size();
}

// Called only when the buffer is full, so size() equals the bytes written so far. Doubling
// continues after them, e.g. a full 4096-byte buffer becomes 8192 with writing resuming at offset
// 4096. ERREXIT1 longjmps, and is reached only after the catch block has finished.
boolean jpeg_dest_empty(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<JpegDest*>(cinfo->dest);
    const std::size_t used = d->out->size();  // the whole buffer is full
    bool failed = false;
    try {
        d->out->resize(used * 2);
    } catch (...) {
        failed = true;
    }
    if (failed) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    d->pub.next_output_byte = d->out->data() + used;
    d->pub.free_in_buffer = d->out->size() - used;
    return TRUE;
}

// Drops the unused tail, e.g. 8192 bytes with 1000 still free leaves 7192.
void jpeg_dest_term(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<JpegDest*>(cinfo->dest);
    d->out->resize(d->out->size() - d->pub.free_in_buffer);
}

// Encodes rows of width × 3 RGB bytes into dest->out and returns false with err->message set when
// libjpeg fails.
bool jpeg_encode_raw(JpegError* err, JpegDest* dest, const std::uint8_t* rgb, std::uint32_t width,
                     std::uint32_t height, int quality) {
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err->pub);
    err->pub.error_exit = jpeg_on_error;
    err->pub.output_message = jpeg_on_message;
    // On a libjpeg error jpeg_on_error longjmps here, and the compressor is destroyed before
    // returning false.
    if (setjmp(err->jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest->pub.init_destination = jpeg_dest_init;
    dest->pub.empty_output_buffer = jpeg_dest_empty;
    dest->pub.term_destination = jpeg_dest_term;
    cinfo.dest = &dest->pub;
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE keeps every table entry within 1..255, as baseline requires.
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Overrides the defaults from jpeg_set_defaults so every component uses sampling 1×1, meaning
    // no chroma subsampling.
    for (int i = 0; i < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    // No optimised Huffman tables, so the standard ones are written.
    cinfo.optimize_coding = FALSE;
    cinfo.write_JFIF_header = TRUE;
    // TRUE writes all tables into the file.
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    // Writes one scanline per call, each taken straight from the packed RGB input.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW line = const_cast<JSAMPROW>(rgb + row * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Selects the work of jpeg_read_raw: header details, decoded pixels, or both.
struct JpegReadOut {
    JpegInfo* info = nullptr;       // filled after the header when set
    DecodedImage* image = nullptr;  // decoded when set
};

// Reads the header, copies it into out->info when set, and decodes into out->image when set; any
// libjpeg error returns false with err->message filled.
bool jpeg_read_raw(JpegError* err, const Bytes* jpeg, JpegReadOut* out) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err->pub);
    err->pub.error_exit = jpeg_on_error;
    err->pub.output_message = jpeg_on_message;
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg->data(), static_cast<unsigned long>(jpeg->size()));
    // TRUE makes a file with only tables and no image an error.
    jpeg_read_header(&cinfo, TRUE);
    if (out->info != nullptr) {
        JpegInfo* info = out->info;
        info->width = cinfo.image_width;
        info->height = cinfo.image_height;
        info->components = cinfo.num_components;
        info->jfif = cinfo.saw_JFIF_marker != 0;
        info->progressive = cinfo.progressive_mode != 0;
        info->arithmetic = cinfo.arith_code != 0;
        for (int i = 0; i < cinfo.num_components; ++i) {
            info->sampling.emplace_back(cinfo.comp_info[i].h_samp_factor,
                                        cinfo.comp_info[i].v_samp_factor);
            info->quantTableOfComponent.push_back(cinfo.comp_info[i].quant_tbl_no);
        }
        // Visits the four table slots; only the slots present in the file get values.
        for (int t = 0; t < 4; ++t) {
            if (cinfo.quant_tbl_ptrs[t] != nullptr) {
                std::array<std::uint16_t, 64> q{};
                for (int k = 0; k < 64; ++k) q[k] = cinfo.quant_tbl_ptrs[t]->quantval[k];
                info->quantTables[t] = q;
            }
            // Copies bits[0..16] and then the listed values. Their count is the sum of
            // bits[1..16], capped at the 256 entries huffval holds.
            auto huff = [](const JHUFF_TBL* tbl) {
                std::vector<std::uint8_t> v(tbl->bits, tbl->bits + 17);
                int count = 0;
                for (int k = 1; k <= 16; ++k) count += tbl->bits[k];
                v.insert(v.end(), tbl->huffval, tbl->huffval + std::min(count, 256));
                return v;
            };
            if (cinfo.dc_huff_tbl_ptrs[t] != nullptr) info->dcHuffman[t] = huff(cinfo.dc_huff_tbl_ptrs[t]);
            if (cinfo.ac_huff_tbl_ptrs[t] != nullptr) info->acHuffman[t] = huff(cinfo.ac_huff_tbl_ptrs[t]);
        }
    }
    if (out->image != nullptr) {
        DecodedImage* img = out->image;
        // Grey files stay one channel; every other file is converted to RGB.
        cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_start_decompress(&cinfo);
        img->width = cinfo.output_width;
        img->height = cinfo.output_height;
        img->channels = cinfo.output_components;
        img->bitDepth = 8;
        const std::size_t row = static_cast<std::size_t>(cinfo.output_width) *
                                static_cast<std::size_t>(cinfo.output_components);
        // Sized from the output dimensions reported by jpeg_start_decompress, so each scanline is
        // written straight into its row.
        img->pixels.resize(row * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW line = img->pixels.data() + row * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &line, 1);
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Walks the marker segments up to the first frame header; answers its
// marker byte (0xC0 baseline, 0xC1 extended, 0xC2 progressive, ...) or 0.
int first_frame_marker(const Bytes& jpeg) {
    // Scanning starts after the SOI marker at offset 2.
    std::size_t i = 2;
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return 0;
    while (i + 4 <= jpeg.size()) {
        if (jpeg[i] != 0xFF) return 0;
        const int m = jpeg[i + 1];
        // A run of 0xFF fill bytes before a marker is skipped one byte at a time.
        if (m == 0xFF) {
            ++i;
            continue;
        }
        // SOF markers are 0xC0..0xCF except 0xC4 (DHT), 0xC8 and 0xCC (DAC).
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return m;
        // The big-endian segment length counts its own two bytes, so the next marker sits at i + 2
        // + len, e.g. an APP0 of length 16 at offset 2 leads to offset 20.
        const std::size_t len = (static_cast<std::size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3];
        if (len < 2) return 0;
        i += 2 + len;
    }
    return 0;
}

// The Annex K tables in natural order, returned by annex_k_luminance_table and
// annex_k_chrominance_table.
constexpr std::array<std::uint16_t, 64> kLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

constexpr std::array<std::uint16_t, 64> kChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Maps each 6-bit value 0..63 to its character; the decoder in base64_decode reverses the mapping.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// ---------------------------------------------------------------------------

Result<Bytes> encode_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                         int channels, std::size_t reserve, std::uint32_t pixelsPerMetre) {
    // Checks run before any buffer is allocated; an error returns no bytes.
    if (channels != 3 && channels != 4) return err("unsupported channel count for PNG");
    if (width == 0 || height == 0) return err("cannot encode an empty image as PNG");
    if (pixels == nullptr) return err("no pixels to encode");
    Bytes out;
    try {
        // Only capacity: libpng's write callback appends, so the vector starts empty.
        out.reserve(reserve);
    } catch (...) {
        return err("out of memory for the PNG buffer");
    }
    PngState st;
    st.out = &out;
    if (!png_encode_raw(&st, pixels, width, height, channels, pixelsPerMetre)) return err(st.error);
    return out;
}

Result<Bytes> encode_jpeg_rgb(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height,
                              int quality, std::size_t reserve) {
    if (width == 0 || height == 0) return err("cannot encode an empty image as JPEG");
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        return err("image too large for JPEG (" + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels)");
    if (rgb == nullptr) return err("no pixels to encode");
    if (quality < 1 || quality > 100) return err("JPEG quality must be between 1 and 100");
    Bytes out;
    try {
        // Resized rather than reserved, because the JPEG destination writes straight into the
        // vector's storage; kMinOutput keeps the doubling in jpeg_dest_empty from starting at
        // zero.
        out.resize(std::max(reserve, kMinOutput));
    } catch (...) {
        return err("out of memory for the JPEG buffer");
    }
    JpegError e;
    // Zeroed so message holds an empty string until jpeg_on_error writes it.
    std::memset(&e, 0, sizeof e);
    JpegDest dest;
    std::memset(&dest, 0, sizeof dest);
    dest.out = &out;
    if (!jpeg_encode_raw(&e, &dest, rgb, width, height, quality)) return err(e.message);
    return out;
}

// Reads width × 4 bytes from each source row, starting stride bytes apart, and writes packed width
// × 3 rows. A stride of 0 means 4 × width, e.g. 8 for a width of 2.
std::vector<std::uint8_t> rgba_to_rgb(const std::uint8_t* rgba, std::uint32_t width,
                                      std::uint32_t height, std::size_t stride) {
    const std::size_t w = width;
    if (stride == 0) stride = w * 4;
    std::vector<std::uint8_t> rgb(w * 3 * height);
    std::uint8_t* dst = rgb.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = rgba + stride * y;
        for (std::size_t x = 0; x < w; ++x) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst += 3;
            src += 4;
        }
    }
    return rgb;
}

// Packs each group of three bytes into 24 bits and emits four 6-bit characters. One or two
// trailing bytes emit two or three characters plus padding, e.g. "Ma" (0x4D 0x61) gives "TWE=".
std::string base64_encode(const std::uint8_t* data, std::size_t size) {
    std::string out;
    // Exact output length: 5 bytes give 8 characters.
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) |
                                data[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    if (size - i == 1) {
        const std::uint32_t v = std::uint32_t(data[i]) << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out += "==";
    } else if (size - i == 2) {
        const std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

// An empty text decodes to empty bytes, and any length that is not a multiple of 4 is refused.
std::optional<Bytes> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // '=' is accepted only in the third or fourth place of the final group. Elsewhere
            // value('=') is -1, and a character after padding fails the check below.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return std::nullopt;  // data after padding
            v[k] = value(c);
            if (v[k] < 0) return std::nullopt;
        }
        const std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) |
                                (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
        // Canonical form only: the bits under the padding must be zero.
        if ((pad == 1 && (v[2] & 3) != 0) || (pad == 2 && (v[1] & 15) != 0)) return std::nullopt;
    }
    return out;
}

std::string make_data_url(std::string_view mime, const Bytes& data) {
    std::string url = "data:";
    // 13 is the length of "data:" plus ";base64,", and the rest is the Base64 length.
    url.reserve(mime.size() + 13 + (data.size() + 2) / 3 * 4);
    url.append(mime);
    url += ";base64,";
    url += base64_encode(data);
    return url;
}

std::optional<DataUrl> parse_data_url(std::string_view url) {
    constexpr std::string_view prefix = "data:";
    constexpr std::string_view marker = ";base64,";
    if (url.substr(0, prefix.size()) != prefix) return std::nullopt;
    // The MIME part is everything between "data:" and the first ";base64,", parameters included;
    // it may be empty.
    const auto pos = url.find(marker);
    if (pos == std::string_view::npos) return std::nullopt;
    auto data = base64_decode(url.substr(pos + marker.size()));
    if (!data) return std::nullopt;
    return DataUrl{std::string(url.substr(prefix.size(), pos - prefix.size())), std::move(*data)};
}

Result<DecodedImage> decode_png(const Bytes& png) {
    // Bit depth and colour type straight from the IHDR chunk.
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // 33 bytes cover the signature, the IHDR length and type, its 13 data bytes and its CRC. The
    // chunk type is at offset 12, so the bit depth is at 24 and the colour type at 25.
    if (png.size() < 33 || std::memcmp(png.data(), sig, 8) != 0 ||
        std::memcmp(png.data() + 12, "IHDR", 4) != 0)
        return err("not a PNG file");
    const int depth = png[24];
    const int colourType = png[25];

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return err(std::string("PNG decode error: ") + image.message);
    // Colour types with bit 4 carry alpha; libpng also sets the alpha flag when, for example, a
    // tRNS chunk is present. Every other file is read as RGB, so grey becomes three channels.
    const bool alpha = (colourType & 4) != 0 || (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    DecodedImage out;
    out.width = image.width;
    out.height = image.height;
    out.channels = alpha ? 4 : 3;
    // The file's own depth is reported even though pixels are always delivered as 8 bits per
    // channel.
    out.bitDepth = depth;
    const std::size_t size = PNG_IMAGE_SIZE(image);
    if (size > (std::size_t(1) << 32)) {
        png_image_free(&image);
        return err("PNG image too large to decode");
    }
    out.pixels.resize(size);
    // Row stride 0 asks libpng for packed rows, matching the size taken from PNG_IMAGE_SIZE.
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        std::string msg = image.message;
        png_image_free(&image);
        return err("PNG decode error: " + msg);
    }
    return out;
}

Result<DecodedImage> decode_jpeg(const Bytes& jpeg) {
    DecodedImage img;
    JpegReadOut out;
    out.image = &img;
    JpegError e;
    std::memset(&e, 0, sizeof e);
    // Refused before libjpeg is reached.
    if (jpeg.empty()) return err("empty JPEG data");
    if (!jpeg_read_raw(&e, &jpeg, &out)) return err(std::string("JPEG decode error: ") + e.message);
    return img;
}

Result<JpegInfo> inspect_jpeg(const Bytes& jpeg) {
    JpegInfo info;
    JpegReadOut out;
    out.info = &info;
    JpegError e;
    std::memset(&e, 0, sizeof e);
    if (jpeg.empty()) return err("empty JPEG data");
    if (!jpeg_read_raw(&e, &jpeg, &out)) return err(std::string("JPEG decode error: ") + e.message);
    bool eightBitTables = true;
    for (const auto& t : info.quantTables) {
        if (!t) continue;
        for (auto q : *t) eightBitTables = eightBitTables && q <= 255;
    }
    // A first frame of 0xC1 (extended sequential) or any later SOF type is not baseline, nor is a
    // file whose quantisation entries exceed 255.
    info.baseline = first_frame_marker(jpeg) == 0xC0 && eightBitTables;
    return info;
}

const std::array<std::uint16_t, 64>& annex_k_luminance_table() { return kLuminance; }
const std::array<std::uint16_t, 64>& annex_k_chrominance_table() { return kChrominance; }

// Quality is clamped to 1..100 first. Example, quality 82: scale 36, so entry 16 becomes (576 +
// 50) / 100 = 6. Quality 10: scale 500, so entry 99 becomes 495 and is limited to 255. Quality 50
// leaves the table unchanged.
std::array<std::uint16_t, 64> scaled_quant_table(const std::array<std::uint16_t, 64>& base,
                                                  int quality) {
    quality = std::clamp(quality, 1, 100);
    const long scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::array<std::uint16_t, 64> out{};
    for (std::size_t i = 0; i < 64; ++i) {
        long v = (static_cast<long>(base[i]) * scale + 50) / 100;
        out[i] = static_cast<std::uint16_t>(std::clamp(v, 1L, 255L));
    }
    return out;
}

}  // namespace tarvik
