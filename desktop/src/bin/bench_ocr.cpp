// Benchmark helper of scripts/bench-ocr.sh.
//
//   bench_ocr pages <pdf> <outdir> [langHint]
//       Renders every page as the OCR raster (1800 pixels wide) into
//       <outdir>/p<N>.png, recognises it with recognize_page_text, puts the
//       lines in reading order and writes them to <outdir>/p<N>.ours.txt
//       (and with their boxes x, y, w, h to <outdir>/p<N>.lines.tsv).
//       Prints one line per page: page, raster ms, recognition ms (the
//       recognition thread, engine set-up and reading order), lines.
//   bench_ocr accuracy <reference.txt> <recognised.txt>
//       Prints the character accuracy in percent: 100 x (1 - edit distance /
//       reference length) over the texts with white space runs collapsed to
//       one space, counted in Unicode characters; never below 0.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/utf8_text.h"
#include "ocr/ocr_reading_order.h"
#include "ocr/ocr_recognition.h"
#include "ocr/page_ocr.h"
#include "render/pdfium_renderer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::u32string normalized(const std::string& text) {
    std::u32string out;
    bool space = true;  // drops leading white space
    for (std::size_t i = 0; i < text.size();) {
        const tarvik::Utf8Step step = tarvik::decode_utf8(text, i);
        i += step.len;
        const char32_t c = step.ok ? step.cp : U'\uFFFD';
        if (tarvik::is_unicode_white_space(c)) {
            space = true;
            continue;
        }
        if (space && !out.empty()) out.push_back(U' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

int pages(const fs::path& pdf, const fs::path& outdir, const std::optional<std::string>& hint) {
    auto dir = tarvik::locate_pdfium_dir(std::nullopt);
    if (!dir) {
        std::cerr << dir.error() << "\n";
        return 1;
    }
    auto renderer = tarvik::new_pdfium_renderer(*dir);
    auto count = tarvik::count_pdf_pages(*renderer, pdf);
    if (!count) {
        std::cerr << count.error() << "\n";
        return 1;
    }
    fs::create_directories(outdir);
    for (std::uint64_t p = 1; p <= *count; ++p) {
        auto t0 = Clock::now();
        auto raster = tarvik::render_ocr_raster(*renderer, pdf, p, tarvik::kOcrRasterWidth);
        const double rasterMs = ms_since(t0);
        if (!raster) {
            std::cerr << "page " << p << ": " << raster.error() << "\n";
            return 1;
        }
        const std::string stem = "p" + std::to_string(p);
        std::ofstream(outdir / (stem + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(raster->png.data()), static_cast<std::streamsize>(raster->png.size()));
        t0 = Clock::now();
        auto recognised = tarvik::recognize_page_text(raster->png, hint);
        if (!recognised) {
            std::cerr << "page " << p << ": " << recognised.error() << "\n";
            return 1;
        }
        tarvik::order_ocr_lines(recognised->lines, std::nullopt);
        const double recogniseMs = ms_since(t0);
        std::ofstream text(outdir / (stem + ".ours.txt"), std::ios::binary);
        std::ofstream boxes(outdir / (stem + ".lines.tsv"), std::ios::binary);
        for (const auto& l : recognised->lines) {
            text << l.text << "\n";
            boxes << l.x << "\t" << l.y << "\t" << l.w << "\t" << l.h << "\t" << l.text << "\n";
        }
        std::printf("%llu\t%.1f\t%.1f\t%zu\n", static_cast<unsigned long long>(p), rasterMs, recogniseMs,
                    recognised->lines.size());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "pages") {
        std::optional<std::string> hint;
        if (args.size() >= 4) hint = args[3];
        return pages(args[1], args[2], hint);
    }
    if (args.size() == 3 && args[0] == "accuracy") {
        const std::u32string ref = normalized(read_all(args[1]));
        const std::u32string hyp = normalized(read_all(args[2]));
        const double errors = static_cast<double>(edit_distance(ref, hyp));
        const double accuracy = ref.empty() ? (hyp.empty() ? 100.0 : 0.0)
                                            : std::max(0.0, 100.0 * (1.0 - errors / static_cast<double>(ref.size())));
        std::printf("%.2f\t%zu\t%.0f\n", accuracy, ref.size(), errors);
        return 0;
    }
    std::cerr << "usage: bench_ocr pages <pdf> <outdir> [langHint]\n"
                 "       bench_ocr accuracy <reference.txt> <recognised.txt>\n";
    return 2;
}
