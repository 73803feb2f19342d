// PDFium access: binding the library, opening documents, the page
// rendering recipe, the encoders' inputs and the comparison of the visual
// safety check. Runs inside the render worker process (see pdfium_frame.h).
//
// The library is opened with RTLD_DEEPBIND: libpdfium.so carries its own
// FreeType and calls it through its PLT. In a process that already has the
// system libfreetype in the global scope (every GTK process does), a plain
// RTLD_LOCAL load would bind those calls to the system FreeType, mixing two
// builds with different private structures and changing the rendered pixels.
// DEEPBIND makes the library prefer its own symbols. Never load it
// RTLD_GLOBAL. (Sanitizer run-times refuse DEEPBIND; sanitizer builds load it
// RTLD_LOCAL only, which is safe in the worker, a process without GTK.)
#include "render/pdfium_frame.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/paths.h"
#include "common/utf8_text.h"
#include "render/image_codec.h"

namespace tarvik {

namespace fs = std::filesystem;

namespace {

// Loads libpdfium with dlopen, resolves its C entry points into a PdfiumApi table, and uses them
// to count pages, render pages to PNG or JPEG images, crop figures, and compare two documents page
// by page. Each operation in pdfium_frame binds the library for just that call through
// with_library, opens its documents into OpenDocument, which owns the file bytes and the PDFium
// handles, loads Page objects and renders RgbaBitmap objects through render_page. Destruction
// order is load-bearing: bitmaps and pages are released before their document, documents before
// the library, and the library is shut down only after the work returns. render_detail holds the
// pure size, crop and comparison arithmetic.
constexpr std::uint16_t kMaxPages = 65535;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kDlopenFlags = RTLD_NOW | RTLD_LOCAL;
#else
constexpr int kDlopenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

// ---------------------------------------------------------------------------
// PDFium's C interface, as documented in its public headers (fpdfview.h,
// fpdf_formfill.h). Handles are opaque pointers.

using FPDF_DOCUMENT = void*;
using FPDF_PAGE = void*;
using FPDF_BITMAP = void*;
using FPDF_FORMHANDLE = void*;

// FPDF_FORMFILLINFO: an int version followed by callback pointers and, from
// version 2, a few more fields. Every callback is absent, so a zeroed block
// larger than the record with version 2 in front is the record. PDFium keeps
// a pointer to it for the life of the form handle.
struct FormFillInfo {
    int version;
    void* fields[96];
};

// One function pointer per PDFium entry point, filled by load_attempt. It is value-initialised
// before each attempt, so no pointer from a failed attempt is kept.
struct PdfiumApi {
    void (*InitLibrary)();
    void (*DestroyLibrary)();
    FPDF_DOCUMENT (*LoadMemDocument64)(const void* data, std::size_t size, const char* password);
    unsigned long (*GetLastError)();
    FPDF_FORMHANDLE (*InitFormFillEnvironment)(FPDF_DOCUMENT, FormFillInfo*);
    int (*GetFormType)(FPDF_DOCUMENT);
    void (*ExitFormFillEnvironment)(FPDF_FORMHANDLE);
    void (*CloseDocument)(FPDF_DOCUMENT);
    int (*GetPageCount)(FPDF_DOCUMENT);
    FPDF_PAGE (*LoadPage)(FPDF_DOCUMENT, int);
    void (*ClosePage)(FPDF_PAGE);
    float (*GetPageWidthF)(FPDF_PAGE);
    float (*GetPageHeightF)(FPDF_PAGE);
    FPDF_BITMAP (*BitmapCreateEx)(int width, int height, int format, void* first_scan, int stride);
    int (*BitmapFillRect)(FPDF_BITMAP, int left, int top, int width, int height, unsigned long color);
    void (*RenderPageBitmap)(FPDF_BITMAP, FPDF_PAGE, int start_x, int start_y, int size_x,
                             int size_y, int rotate, int flags);
    void (*FFLDraw)(FPDF_FORMHANDLE, FPDF_BITMAP, FPDF_PAGE, int start_x, int start_y, int size_x,
                    int size_y, int rotate, int flags);
    void* (*BitmapGetBuffer)(FPDF_BITMAP);
    int (*BitmapGetStride)(FPDF_BITMAP);
    int (*BitmapGetWidth)(FPDF_BITMAP);
    int (*BitmapGetHeight)(FPDF_BITMAP);
    int (*BitmapGetFormat)(FPDF_BITMAP);
    void (*BitmapDestroy)(FPDF_BITMAP);
};

constexpr int kBitmapBGRA = 4;          // FPDFBitmap_BGRA: four bytes per pixel
constexpr int kFlagAnnotations = 0x01;  // FPDF_ANNOT
// With this flag the BGRA bitmap holds R, G, B, A in memory order, which is what rgba_to_rgb,
// compare_rgba and the RGBA crop read.
constexpr int kFlagReverseBytes = 0x10; // FPDF_REVERSE_BYTE_ORDER: R, G, B, A in memory

// ---------------------------------------------------------------------------
// Bound library: loaded, resolved and initialised; released in reverse.

class BoundLibrary {
public:
    // Calls InitLibrary only after every entry point has resolved. The destructor runs
    // DestroyLibrary and then dlclose; every document, page and bitmap must be gone by then.
    // Copying is deleted, so the pair runs once.
    BoundLibrary(void* handle, const PdfiumApi& api) : handle_(handle), api_(api) {
        api_.InitLibrary();
    }
    ~BoundLibrary() {
        api_.DestroyLibrary();
        dlclose(handle_);
    }
    BoundLibrary(const BoundLibrary&) = delete;
    BoundLibrary& operator=(const BoundLibrary&) = delete;
    const PdfiumApi& api() const { return api_; }

private:
    void* handle_;
    PdfiumApi api_;
};

// dlerror is cleared first so the message read after a null result belongs to this lookup. Each
// failure overwrites error, and the && chain in load_attempt stops at the first missing name.
template <typename Fn>
bool resolve(void* handle, const char* name, Fn& slot, std::string& error) {
    dlerror();
    void* sym = dlsym(handle, name);
    if (sym == nullptr) {
        const char* e = dlerror();
        error = e ? std::string(e) : std::string("missing entry point ") + name;
        return false;
    }
    slot = reinterpret_cast<Fn>(sym);
    return true;
}

// One load attempt: the library and every entry point, or a description.
void* load_attempt(const std::string& file, PdfiumApi& api, std::string& error) {
    // c_str() would cut the name at the NUL, so dlopen would open a different path.
    if (file.find('\0') != std::string::npos) {
        error = "library path contains a NUL byte";
        return nullptr;
    }
    dlerror();
    void* handle = dlopen(file.c_str(), kDlopenFlags);
    if (handle == nullptr) {
        const char* e = dlerror();
        error = e ? e : "dlopen failed";
        return nullptr;
    }
    const bool ok = resolve(handle, "FPDF_InitLibrary", api.InitLibrary, error) &&
                    resolve(handle, "FPDF_DestroyLibrary", api.DestroyLibrary, error) &&
                    resolve(handle, "FPDF_LoadMemDocument64", api.LoadMemDocument64, error) &&
                    resolve(handle, "FPDF_GetLastError", api.GetLastError, error) &&
                    resolve(handle, "FPDFDOC_InitFormFillEnvironment", api.InitFormFillEnvironment, error) &&
                    resolve(handle, "FPDF_GetFormType", api.GetFormType, error) &&
                    resolve(handle, "FPDFDOC_ExitFormFillEnvironment", api.ExitFormFillEnvironment, error) &&
                    resolve(handle, "FPDF_CloseDocument", api.CloseDocument, error) &&
                    resolve(handle, "FPDF_GetPageCount", api.GetPageCount, error) &&
                    resolve(handle, "FPDF_LoadPage", api.LoadPage, error) &&
                    resolve(handle, "FPDF_ClosePage", api.ClosePage, error) &&
                    resolve(handle, "FPDF_GetPageWidthF", api.GetPageWidthF, error) &&
                    resolve(handle, "FPDF_GetPageHeightF", api.GetPageHeightF, error) &&
                    resolve(handle, "FPDFBitmap_CreateEx", api.BitmapCreateEx, error) &&
                    resolve(handle, "FPDFBitmap_FillRect", api.BitmapFillRect, error) &&
                    resolve(handle, "FPDF_RenderPageBitmap", api.RenderPageBitmap, error) &&
                    resolve(handle, "FPDF_FFLDraw", api.FFLDraw, error) &&
                    resolve(handle, "FPDFBitmap_GetBuffer", api.BitmapGetBuffer, error) &&
                    resolve(handle, "FPDFBitmap_GetStride", api.BitmapGetStride, error) &&
                    resolve(handle, "FPDFBitmap_GetWidth", api.BitmapGetWidth, error) &&
                    resolve(handle, "FPDFBitmap_GetHeight", api.BitmapGetHeight, error) &&
                    resolve(handle, "FPDFBitmap_GetFormat", api.BitmapGetFormat, error) &&
                    resolve(handle, "FPDFBitmap_Destroy", api.BitmapDestroy, error);
    if (!ok) {
        // Closes the handle when any entry point is missing, so a partly bound library is never
        // returned.
        dlclose(handle);
        return nullptr;
    }
    return handle;
}

Result<std::unique_ptr<BoundLibrary>> bind_pdfium(const fs::path& folder) {
    const fs::path dir = strip_verbatim_prefix(folder);
    PdfiumApi api{};
    std::string error;
    // First the library file inside the given folder, then the bare name below.
    void* handle = load_attempt((dir / kPdfiumLibraryName).native(), api, error);
    if (handle == nullptr) {
        // Second attempt through the loader's own search (LD_LIBRARY_PATH,
        // rpath, ld.so.cache); its failure is the one reported.
        api = PdfiumApi{};
        // Clears the first attempt's slots and message so only the second attempt's result is used
        // and reported.
        error.clear();
        handle = load_attempt(kPdfiumLibraryName, api, error);
    }
    if (handle == nullptr)
        return err("Failed to bind PDFium library (" + path_to_string(dir) + "): " + error);
    // Constructing BoundLibrary runs FPDF_InitLibrary.
    return std::make_unique<BoundLibrary>(handle, api);
}

// ---------------------------------------------------------------------------
// Open documents.

std::string describe_pdfium_error(unsigned long code) {
    // Codes returned by FPDF_GetLastError after a failed load; 0, 1 and any other value give
    // "unknown error".
    switch (code) {
        case 2: return "the file could not be opened (file error)";
        case 3: return "not a PDF file, or the file is damaged (format error)";
        case 4: return "the document is protected by a password (password error)";
        case 5: return "unsupported security handler (security error)";
        case 6: return "page not found or content error (page error)";
        default: return "unknown error";
    }
}

// Reads a whole regular file. Opens without blocking, so a FIFO given a PDF
// name cannot hang the read.
Result<std::vector<std::uint8_t>> read_whole_file(const fs::path& path) {
    const std::string& name = path.native();
    if (name.find('\0') != std::string::npos) return err("path contains a NUL byte");
    // O_CLOEXEC keeps the descriptor out of child processes, and O_NOCTTY stops a terminal from
    // becoming the controlling one.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return err(os_error_text(errno));
    // Closes the descriptor on every return path below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return err(os_error_text(errno));
    // Directories get the system's EISDIR text; FIFOs, devices and sockets are refused as not
    // regular files.
    if (S_ISDIR(st.st_mode)) return err(os_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return err("not a regular file");
    std::vector<std::uint8_t> bytes;
    try {
        // st_size is only the first guess. Reads run until end of file, extending by 64 KiB when
        // the buffer fills, and the final resize trims to the bytes read. Example: st_size 100
        // with 150 bytes present reads 100, grows to 65636, reads 50, then trims to 150.
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        for (;;) {
            if (got == bytes.size()) bytes.resize(bytes.size() + 65536);  // file grew
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0) {
                // An interrupted read is retried rather than reported.
                if (errno == EINTR) continue;
                return err(os_error_text(errno));
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    } catch (const std::bad_alloc&) {
        return err("the file is too large to read into memory");
    }
    return bytes;
}

class OpenDocument {
public:
    // The document takes ownership of the file bytes, which PDFium reads in place. The form record
    // is zeroed with version 2, as FormFillInfo requires.
    OpenDocument(const PdfiumApi& api, std::vector<std::uint8_t> bytes)
        : api_(api), bytes_(std::move(bytes)) {
        std::memset(&formInfo_, 0, sizeof formInfo_);
        formInfo_.version = 2;
    }
    // The form environment is exited before its document is closed; members such as bytes_ are
    // destroyed only after this body.
    ~OpenDocument() {
        if (form_ != nullptr) api_.ExitFormFillEnvironment(form_);
        if (doc_ != nullptr) api_.CloseDocument(doc_);
        // bytes_ goes only now: PDFium reads from it while the document is open.
    }
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;

    FPDF_DOCUMENT doc() const { return doc_; }
    FPDF_FORMHANDLE form() const { return form_; }
    std::uint16_t page_count() const { return pageCount_; }

private:
    friend Result<std::unique_ptr<OpenDocument>> open_pdf_document(const BoundLibrary&,
                                                                   const fs::path&,
                                                                   const std::string&);
    // A reference into the BoundLibrary, which must outlive this document.
    const PdfiumApi& api_;
    std::vector<std::uint8_t> bytes_;
    // PDFium keeps a pointer to this record. The document always lives behind a unique_ptr, so its
    // address stays fixed while the form handle exists.
    FormFillInfo formInfo_;
    FPDF_DOCUMENT doc_ = nullptr;
    FPDF_FORMHANDLE form_ = nullptr;
    std::uint16_t pageCount_ = 0;
};

Result<std::unique_ptr<OpenDocument>> open_pdf_document(const BoundLibrary& lib,
                                                        const fs::path& path,
                                                        const std::string& purpose) {
    const fs::path p = strip_verbatim_prefix(path);
    const std::string shown = path_to_string(p);
    auto bytes = read_whole_file(p);
    if (!bytes) return err("Failed to read PDF " + purpose + " (" + shown + "): " + bytes.error());
    const PdfiumApi& api = lib.api();
    auto doc = std::make_unique<OpenDocument>(api, std::move(*bytes));
    // Loaded from the owned bytes with an empty password.
    doc->doc_ = api.LoadMemDocument64(doc->bytes_.data(), doc->bytes_.size(), "");
    // Returning here destroys the half-built document; doc_ is still null, so its destructor
    // closes nothing.
    if (doc->doc_ == nullptr)
        return err("PDFium failed to open " + purpose + " (" + shown +
                   "): " + describe_pdfium_error(api.GetLastError()));
    // Page counts are 16-bit throughout; a larger document is refused rather
    // than wrapped (a wrapped count would let a comparison skip pages).
    const int count = api.GetPageCount(doc->doc_);
    if (count > kMaxPages)
        return err("PDFium failed to open " + purpose + " (" + shown + "): the document has " +
                   std::to_string(count) + " pages; documents of more than 65535 pages are not supported");
    // A negative count from PDFium is taken as 0 pages.
    doc->pageCount_ = static_cast<std::uint16_t>(std::max(count, 0));
    // The form handle is kept only when the document has forms (a form type other than 0);
    // otherwise it is exited at once, and render_page skips FFLDraw.
    FPDF_FORMHANDLE form = api.InitFormFillEnvironment(doc->doc_, &doc->formInfo_);
    if (form != nullptr) {
        if (api.GetFormType(doc->doc_) == 0)
            api.ExitFormFillEnvironment(form);
        else
            doc->form_ = form;
    }
    return doc;
}

// The operation frame: lock, bind, work (which opens and closes its
// documents), release the library, unlock.
// ---------------------------------------------------------------------------
// Pages and bitmaps.

class Page {
public:
    // Owns one loaded page and closes it on destruction; the document it came from must still be
    // open.
    Page(const PdfiumApi& api, FPDF_PAGE page) : api_(api), page_(page) {}
    ~Page() { api_.ClosePage(page_); }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    FPDF_PAGE get() const { return page_; }
    float width() const { return api_.GetPageWidthF(page_); }
    float height() const { return api_.GetPageHeightF(page_); }

private:
    const PdfiumApi& api_;
    FPDF_PAGE page_;
};

// Page number (1-based, 0 taken as 1) to index.
std::uint64_t page_index(std::uint64_t page) { return page == 0 ? 0 : page - 1; }

// The index is checked against the 16-bit page count, so it always fits the int that LoadPage
// takes.
Result<std::unique_ptr<Page>> load_page(const BoundLibrary& lib, const OpenDocument& doc,
                                        std::uint64_t index) {
    if (index >= doc.page_count())
        return err("page index " + std::to_string(index) + " is not below the page count " +
                   std::to_string(doc.page_count()));
    FPDF_PAGE page = lib.api().LoadPage(doc.doc(), static_cast<int>(index));
    if (page == nullptr) return err("PDFium could not load page index " + std::to_string(index));
    return std::make_unique<Page>(lib.api(), page);
}

// A rendered RGBA bitmap, owned until destroyed.
class RgbaBitmap {
public:
    // Size, stride and buffer are read once. The buffer belongs to the PDFium bitmap and stays
    // valid until the destructor calls BitmapDestroy.
    RgbaBitmap(const PdfiumApi& api, FPDF_BITMAP bmp) : api_(api), bmp_(bmp) {
        width_ = static_cast<std::uint32_t>(api.BitmapGetWidth(bmp));
        height_ = static_cast<std::uint32_t>(api.BitmapGetHeight(bmp));
        stride_ = static_cast<std::size_t>(api.BitmapGetStride(bmp));
        buffer_ = static_cast<const std::uint8_t*>(api.BitmapGetBuffer(bmp));
    }
    ~RgbaBitmap() { api_.BitmapDestroy(bmp_); }
    RgbaBitmap(const RgbaBitmap&) = delete;
    RgbaBitmap& operator=(const RgbaBitmap&) = delete;
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::size_t stride() const { return stride_; }
    const std::uint8_t* pixels() const { return buffer_; }

private:
    const PdfiumApi& api_;
    FPDF_BITMAP bmp_;
    std::uint32_t width_ = 0, height_ = 0;
    std::size_t stride_ = 0;
    const std::uint8_t* buffer_ = nullptr;
};

std::string size_text(std::int64_t w, std::int64_t h) {
    return std::to_string(w) + " x " + std::to_string(h);
}

// The page rendering recipe (the page is already loaded).
Result<std::unique_ptr<RgbaBitmap>> render_page(const BoundLibrary& lib, const OpenDocument& doc,
                                                const Page& page, std::int32_t targetWidth,
                                                std::optional<std::int32_t> maxHeight,
                                                bool annotations) {
    const PdfiumApi& api = lib.api();
    // Zero or negative sizes can come from degenerate page sizes through saturate_cast in
    // bitmap_size.
    const auto size = render_detail::bitmap_size(page.width(), page.height(), targetWidth, maxHeight);
    if (size.width <= 0 || size.height <= 0)
        return err("the page gives an empty bitmap (" + size_text(size.width, size.height) + " pixels)");
    // The product is taken in 64 bits, so two int32 sides cannot overflow it before the limit
    // check.
    const std::uint64_t pixels = static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
    if (pixels > kMaxRenderPixels)
        return err("the page would need a bitmap of " + size_text(size.width, size.height) +
                   " pixels, more than the limit of " + std::to_string(kMaxRenderPixels) + " pixels");
    // No external buffer and stride 0, so PDFium allocates the pixels and chooses the stride.
    FPDF_BITMAP bmp = api.BitmapCreateEx(size.width, size.height, kBitmapBGRA, nullptr, 0);
    if (bmp == nullptr)
        return err("PDFium could not create a bitmap of " + size_text(size.width, size.height) + " pixels");
    // Wrapped before the checks, so every early return below still destroys the bitmap.
    auto bitmap = std::make_unique<RgbaBitmap>(api, bmp);
    // The stride is checked both as the signed value PDFium returns and against four bytes per
    // pixel, so every row read later lies inside the buffer.
    if (api.BitmapGetFormat(bmp) != kBitmapBGRA || bitmap->pixels() == nullptr ||
        api.BitmapGetStride(bmp) <= 0 ||
        bitmap->stride() < static_cast<std::size_t>(size.width) * 4 ||
        bitmap->width() != static_cast<std::uint32_t>(size.width) ||
        bitmap->height() != static_cast<std::uint32_t>(size.height))
        return err("PDFium created an unusable bitmap");
    // Opaque white background, because page content is drawn over it.
    api.BitmapFillRect(bmp, 0, 0, size.width, size.height, 0xFFFFFFFFul);
    const int flags = annotations ? (kFlagAnnotations | kFlagReverseBytes) : kFlagReverseBytes;
    api.RenderPageBitmap(bmp, page.get(), 0, 0, size.width, size.height, 0, flags);
    // Form fields are drawn after the page content, on top of it, with the same flags.
    if (doc.form() != nullptr)
        api.FFLDraw(doc.form(), bmp, page.get(), 0, 0, size.width, size.height, 0, flags);
    return bitmap;
}

// Clamps to T's range: NaN gives 0 and out-of-range values give the nearest limit, e.g. 3e9 gives
// INT32_MAX for int32_t. Values in range are truncated toward zero.
template <typename T>
T saturate_cast(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

std::string page_text(std::uint64_t page) { return std::to_string(page); }

}  // namespace


// ---------------------------------------------------------------------------
// Size rules and the comparison.

// ---------------------------------------------------------------------------
// Size rules.

namespace render_detail {

// Scales the page to the target width, then shrinks it to the height limit if it would be taller.
// Example: 612 × 792 pt at target 2000 gives height 2588, above 2400, so s = 2400 / 792 and the
// result is 1855 × 2400. A zero page width gives an infinite or NaN scale, which saturate_cast
// turns into limits or 0.
BitmapSize bitmap_size(float pw, float ph, std::int32_t targetWidth,
                       std::optional<std::int32_t> maxHeight) {
    float s = static_cast<float>(targetWidth) / pw;
    if (maxHeight && ph * s > static_cast<float>(*maxHeight)) s = static_cast<float>(*maxHeight) / ph;
    const float w = std::round(pw * s);
    const float h = std::round(ph * s);
    return BitmapSize{saturate_cast<std::int32_t>(w), saturate_cast<std::int32_t>(h)};
}

// Points to metres: widthPt / 72 inches × 0.0254. Example: 1700 px over 612 pt spans 0.2159 m and
// gives 7874 per metre, which is 200 DPI. A non-positive, NaN or infinite width, or a result below
// 1 or above UINT32_MAX, gives 0, meaning no resolution is written.
std::uint32_t raster_pixels_per_metre(std::uint32_t widthPx, double widthPt) {
    if (!(widthPt > 0.0) || !std::isfinite(widthPt)) return 0;
    const double perMetre = std::round(static_cast<double>(widthPx) / (widthPt / 72.0 * 0.0254));
    if (!(perMetre >= 1.0) || perMetre > static_cast<double>(UINT32_MAX)) return 0;
    return static_cast<std::uint32_t>(perMetre);
}

// 150 DPI clamped to 300..2400 pixels: a 612 pt page gives 1275, and NaN gives 300.
std::int32_t visual_check_width(float pw) {
    const float w = std::round(pw / 72.0f * 150.0f);
    if (std::isnan(w)) return 300;
    return static_cast<std::int32_t>(std::clamp(w, 300.0f, 2400.0f));
}

// The box is x, y, width, height as fractions of the image. The margin is 1.5% of each side, at
// least 8 px, added on every side. Example: 1100 × 1424 with {0.1, 0.2, 0.5, 0.3} gives origin
// (93, 263) and size 583 × 469.
CropRect figure_crop_rect(std::uint32_t imageWidth, std::uint32_t imageHeight,
                          const std::array<double, 4>& box) {
    const double W = imageWidth, H = imageHeight;
    const double x = box[0], y = box[1], w = box[2], h = box[3];
    const double mx = std::max(0.015 * W, 8.0);
    const double my = std::max(0.015 * H, 8.0);
    auto limit = [](double v, double lo, double hi) {
        if (std::isnan(v)) return lo;
        return std::clamp(v, lo, hi);
    };
    CropRect r;
    // The origin stays inside the image (at most W − 1), so the width and height limits below stay
    // at least 1 for a non-empty image.
    r.x = saturate_cast<std::uint32_t>(limit(x * W - mx, 0.0, std::max(W - 1.0, 0.0)));
    r.y = saturate_cast<std::uint32_t>(limit(y * H - my, 0.0, std::max(H - 1.0, 0.0)));
    double cw = 2.0 * mx + w * W;
    double ch = 2.0 * my + h * H;
    if (std::isnan(cw)) cw = 16.0;
    if (std::isnan(ch)) ch = 16.0;
    // At least 16 px, but never past the right or bottom edge, so x + width ≤ W and y + height ≤
    // H; figure_crop_png relies on this when it copies rows.
    cw = std::min(std::max(cw, 16.0), W - r.x);
    ch = std::min(std::max(ch, 16.0), H - r.y);
    r.width = saturate_cast<std::uint32_t>(cw);
    r.height = saturate_cast<std::uint32_t>(ch);
    return r;
}

// Identical rows are skipped with one memcmp. A pixel counts as changed when any of its four bytes
// differs, alpha included, but the squared error uses only R, G and B. The mean is taken over all
// pixels, changed or not. Example: one of 100 pixels differing by 30 in red gives sum 300 and rmse
// √3 ≈ 1.732.
PageComparison compare_rgba(const std::uint8_t* a, std::size_t strideA, const std::uint8_t* b,
                            std::size_t strideB, std::uint32_t width, std::uint32_t height) {
    PageComparison out;
    double sum = 0.0;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* ra = a + strideA * y;
        const std::uint8_t* rb = b + strideB * y;
        if (std::memcmp(ra, rb, rowBytes) == 0) continue;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* pa = ra + 4 * static_cast<std::size_t>(x);
            const std::uint8_t* pb = rb + 4 * static_cast<std::size_t>(x);
            if (pa[0] == pb[0] && pa[1] == pb[1] && pa[2] == pb[2] && pa[3] == pb[3]) continue;
            ++out.changed;
            const int dr = int(pa[0]) - int(pb[0]);
            const int dg = int(pa[1]) - int(pb[1]);
            const int db = int(pa[2]) - int(pb[2]);
            sum += static_cast<double>(dr * dr + dg * dg + db * db) / 3.0;
        }
    }
    const double n = static_cast<double>(width) * static_cast<double>(height);
    // An empty image gives 0 rather than dividing by zero.
    out.rmse = n > 0 ? std::sqrt(sum / n) : 0.0;
    return out;
}

std::string format_rmse(double rmse) {
    // Always a decimal point, whatever locale the process runs in (printf
    // would write "1,500" under a German locale).
    // 400 bytes hold any double in fixed form (at most 309 integer digits).
    char buf[400];
    // Fixed form with three decimals, e.g. 1.5 gives "1.500"; NaN and infinities come out in
    // to_chars' own spelling.
    const auto r = std::to_chars(buf, buf + sizeof buf, rmse, std::chars_format::fixed, 3);
    return std::string(buf, r.ptr);
}

}  // namespace render_detail

// ---------------------------------------------------------------------------
// The operations.

namespace pdfium_frame {

namespace {

// Binds the library in `dir`, runs the work (which opens and closes its
// documents), releases the library.
template <typename T, typename Work>
Result<T> with_library(const fs::path& dir, Work&& work) {
    // Each call binds and initialises the library afresh; a bind failure is returned as it is.
    auto lib = bind_pdfium(dir);
    if (!lib) return err(lib.error());
    // The work runs while the library is bound. Its documents are locals of the work and are
    // closed before the library is destroyed on return.
    return work(**lib);
}

Result<std::unique_ptr<OpenDocument>> open_document(const BoundLibrary& lib, const fs::path& path,
                                                    const std::string& purpose,
                                                    const Progress& progress) {
    // Progress is told the purpose before the file is read.
    progress.opening(purpose);
    return open_pdf_document(lib, path, purpose);
}

}  // namespace

Result<std::uint16_t> count_pages(const fs::path& dir, const fs::path& path, const Progress& progress) {
    return with_library<std::uint16_t>(dir, [&](const BoundLibrary& lib) -> Result<std::uint16_t> {
        auto doc = open_document(lib, path, "for page count", progress);
        if (!doc) return err(doc.error());
        return (*doc)->page_count();
    });
}

Result<Image> page_png(const fs::path& dir, const fs::path& path, std::uint64_t pageNumber,
                       std::uint16_t width, bool forOcr, const Progress& progress) {
    // OCR renders are limited to 2400 px in height and leave out annotations.
    const std::optional<std::int32_t> maxHeight = forOcr ? std::optional<std::int32_t>(2400) : std::nullopt;
    const std::string purpose = forOcr ? "for OCR" : "for page render";
    return with_library<Image>(dir, [&](const BoundLibrary& lib) -> Result<Image> {
        auto doc = open_document(lib, path, purpose, progress);
        if (!doc) return err(doc.error());
        // Progress gets the 1-based page; page number 0 is treated as page 1.
        progress.page(page_index(pageNumber) + 1);
        auto page = load_page(lib, **doc, page_index(pageNumber));
        if (!page) return err("PDFium page " + page_text(pageNumber) + " out of bounds: " + page.error());
        std::vector<std::uint8_t> rgb;
        std::uint32_t w = 0, h = 0;
        // Width in points, read before rendering, so the OCR resolution can be derived from the
        // final pixel width.
        const double widthPt = (*page)->width();
        {
            // The bitmap lives only in this block and is freed once its RGB copy exists, before
            // the PNG is encoded.
            auto bmp = render_page(lib, **doc, **page, width, maxHeight, !forOcr);
            if (!bmp) return err("PDFium render failed: " + bmp.error());
            w = (*bmp)->width();
            h = (*bmp)->height();
            rgb = rgba_to_rgb((*bmp)->pixels(), w, h, (*bmp)->stride());
        }
        // Closes the page before encoding, while the document stays open until the work returns.
        page.value().reset();
        // The OCR raster says its resolution: without one, Tesseract lays the
        // page out as if it were 70 DPI before it estimates the real one, and
        // then takes ruled tables and other line-framed text for pictures.
        const std::uint32_t perMetre = forOcr ? render_detail::raster_pixels_per_metre(w, widthPt) : 0;
        // w × h / 4 bytes is only the starting capacity; libpng's writes grow the vector as
        // needed.
        auto png = encode_png(rgb.data(), w, h, 3, static_cast<std::size_t>(w) * h / 4, perMetre);
        if (!png) return err("PNG encode error: " + png.error());
        return Image{std::move(*png), w, h};
    });
}

Result<std::vector<Thumbnail>> thumbnails(const fs::path& dir, const fs::path& path,
                                          const std::vector<std::uint64_t>& pages,
                                          std::uint16_t width, const Progress& progress) {
    // Only the first 48 entries of the list are looked at. Page numbers outside 1..count and
    // repeats are skipped without error. Widths are clamped to 100..320 px, heights to at most
    // 520, and JPEG uses quality 82 with a 12 KiB starting buffer.
    constexpr std::size_t kMaxEntries = 48;
    const std::int32_t w = std::clamp<std::int32_t>(width, 100, 320);
    using List = std::vector<Thumbnail>;
    return with_library<List>(dir, [&](const BoundLibrary& lib) -> Result<List> {
        auto doc = open_document(lib, path, "for thumbnails", progress);
        if (!doc) return err(doc.error());
        const std::uint64_t count = (*doc)->page_count();
        List out;
        out.reserve(kMaxEntries);
        std::set<std::uint64_t> done;
        const std::size_t n = std::min(pages.size(), kMaxEntries);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t entry = pages[i];
            // insert returns false for a page already rendered, so each page appears once, in the
            // order first listed.
            if (entry < 1 || entry > count || !done.insert(entry).second) continue;
            const std::string nText = page_text(entry);
            progress.page(entry);
            auto page = load_page(lib, **doc, entry - 1);
            if (!page) return err("PDFium thumbnail page " + nText + " out of bounds: " + page.error());
            std::vector<std::uint8_t> rgb;
            std::uint32_t bw = 0, bh = 0;
            {
                auto bmp = render_page(lib, **doc, **page, w, 520, true);
                if (!bmp) return err("PDFium thumbnail render failed on p." + nText + ": " + bmp.error());
                bw = (*bmp)->width();
                bh = (*bmp)->height();
                rgb = rgba_to_rgb((*bmp)->pixels(), bw, bh, (*bmp)->stride());
            }
            // Releases the page before JPEG encoding; a failure on any page returns an error and
            // drops the thumbnails made so far.
            page.value().reset();
            auto jpeg = encode_jpeg_rgb(rgb.data(), bw, bh, 82, 12 * 1024);
            if (!jpeg) return err("JPEG thumbnail encode error on p." + nText + ": " + jpeg.error());
            out.push_back(Thumbnail{entry, Image{std::move(*jpeg), bw, bh}});
        }
        return out;
    });
}

Result<std::vector<std::uint8_t>> figure_crop_png(const fs::path& dir, const fs::path& path,
                                                  std::uint64_t pageNumber,
                                                  const std::array<double, 4>& box,
                                                  const Progress& progress) {
    using Bytes = std::vector<std::uint8_t>;
    return with_library<Bytes>(dir, [&](const BoundLibrary& lib) -> Result<Bytes> {
        auto doc = open_document(lib, path, "for figure crop", progress);
        if (!doc) return err(doc.error());
        progress.page(page_index(pageNumber) + 1);
        auto page = load_page(lib, **doc, page_index(pageNumber));
        if (!page) return err("PDFium page " + page_text(pageNumber) + " out of bounds: " + page.error());
        std::vector<std::uint8_t> crop;
        render_detail::CropRect r;
        {
            // Rendered 1100 px wide with no height limit and with annotations, and the crop box is
            // applied to that bitmap.
            auto bmp = render_page(lib, **doc, **page, 1100, std::nullopt, true);
            if (!bmp) return err("PDFium render failed: " + bmp.error());
            r = render_detail::figure_crop_rect((*bmp)->width(), (*bmp)->height(), box);
            const std::size_t rowBytes = static_cast<std::size_t>(r.width) * 4;
            crop.resize(rowBytes * r.height);
            // Copies RGBA rows out of the bitmap's strided buffer. figure_crop_rect keeps the
            // rectangle inside the bitmap, so each source row lies within the buffer.
            for (std::uint32_t y = 0; y < r.height; ++y) {
                const std::uint8_t* src =
                    (*bmp)->pixels() + (*bmp)->stride() * (r.y + y) + static_cast<std::size_t>(r.x) * 4;
                std::memcpy(crop.data() + rowBytes * y, src, rowBytes);
            }
        }
        page.value().reset();
        // RGBA PNG with the default buffer and no resolution chunk.
        auto png = encode_png(crop.data(), r.width, r.height, 4);
        if (!png) return err("PNG crop encode error: " + png.error());
        return std::move(*png);
    });
}

// Compares pages index, index + of, index + 2·of and so on, e.g. index 1 of 3 visits pages 2, 5,
// 8. When the page counts differ, only the counts are returned, with no page compared.
Result<DiffPart> visual_diff_part(const fs::path& dir, const fs::path& before, const fs::path& after,
                                  const DiffShare& share, const Progress& progress) {
    return with_library<DiffPart>(dir, [&](const BoundLibrary& lib) -> Result<DiffPart> {
        auto docBefore = open_document(lib, before, "before", progress);
        if (!docBefore) return err(docBefore.error());
        auto docAfter = open_document(lib, after, "after", progress);
        if (!docAfter) return err(docAfter.error());
        DiffPart part;
        part.pagesBefore = (*docBefore)->page_count();
        part.pagesAfter = (*docAfter)->page_count();
        if (part.pagesBefore != part.pagesAfter) return part;

        // A share count of 0 is treated as 1, so the loop always advances.
        const std::uint32_t of = std::max<std::uint32_t>(share.of, 1);
        for (std::uint64_t i = share.index; i < part.pagesBefore; i += of) {
            const std::uint64_t pageNumber = i + 1;
            // The loop ends at the first page the share declines; later pages of the same stride
            // are not visited.
            if (!share.wanted(pageNumber)) break;
            progress.page(pageNumber);
            auto pageBefore = load_page(lib, **docBefore, i);
            if (!pageBefore) return err(pageBefore.error());
            auto pageAfter = load_page(lib, **docAfter, i);
            if (!pageAfter) return err(pageAfter.error());
            // Both pages are rendered at the width derived from the before page, so a size
            // mismatch can remain only through a different aspect ratio.
            const std::int32_t w = render_detail::visual_check_width((*pageBefore)->width());
            auto imgBefore = render_page(lib, **docBefore, **pageBefore, w, std::nullopt, true);
            if (!imgBefore) return err(imgBefore.error());
            auto imgAfter = render_page(lib, **docAfter, **pageAfter, w, std::nullopt, true);
            if (!imgAfter) return err(imgAfter.error());
            const RgbaBitmap& a = **imgBefore;
            const RgbaBitmap& b = **imgAfter;
            ++part.compared;
            // Bitmaps of different sizes are not compared, and the page keeps the values set here.
            PageDifference d{pageNumber, 1'000'000, 255.0};
            if (a.width() == b.width() && a.height() == b.height()) {
                const auto cmp = render_detail::compare_rgba(a.pixels(), a.stride(), b.pixels(), b.stride(),
                                                             a.width(), a.height());
                d.changed = cmp.changed;
                d.rmse = cmp.rmse;
            }
            // Pages with no changed pixel are left out of the differing list.
            if (d.changed == 0) continue;
            part.differing.push_back(d);
            // With stopAtDifference set, the part ends at its first differing page.
            if (share.stopAtDifference) break;
        }
        return part;
    });
}

}  // namespace pdfium_frame

}  // namespace tarvik
