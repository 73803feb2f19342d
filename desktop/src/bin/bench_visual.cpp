// Benchmark of the 150-DPI visual safety check: compares every PDF given
// (files, or folders searched recursively for *.pdf) with itself, which
// renders every page twice and compares the two images, and prints the time.
//
// Output, one line per file (tab-separated):
//   ok <pages> <milliseconds> <path>
//   differs <pages> <changed pixels> <path>   (a file that renders unstably)
//   error <path> <message>
// then summary lines starting with "#". scripts/bench-visual.sh reads it.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "render/pdfium_renderer.h"

namespace fs = std::filesystem;

namespace {

// Compares the extension case-insensitively, so "a.PDF" counts; a name without an extension gives
// an empty string and does not.
bool is_pdf(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".pdf";
}

// A folder adds its PDFs, sorted so the output order is the same on every run. Any other path,
// whether it exists or not and whatever its extension, is added as given and fails later as an
// error line.
void collect(const fs::path& p, std::vector<fs::path>& out) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
        std::vector<fs::path> found;
        // A folder denied by permissions is skipped; any other error sets ec and ends the walk,
        // keeping what was found so far.
        for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec) && is_pdf(it->path())) found.push_back(it->path());
        }
        std::sort(found.begin(), found.end());
        out.insert(out.end(), found.begin(), found.end());
    } else {
        out.push_back(p);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    std::optional<fs::path> pdfiumDir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the PDFium folder. Given as the last argument, it has no
        // value and falls through to be collected as a path.
        if (a == "--pdfium-dir" && i + 1 < argc) {
            pdfiumDir = argv[++i];
        } else if (a == "-h" || a == "--help") {
            // Help exits 0 at once, even when paths came before it.
            std::cout << "usage: bench_visual [--pdfium-dir DIR] PDF-OR-FOLDER...\n";
            return 0;
        } else {
            collect(a, files);
        }
    }
    if (files.empty()) {
        std::cerr << "bench_visual: no PDF files given\n";
        return 2;
    }
    if (!pdfiumDir) {
        auto found = tarvik::locate_pdfium_dir(std::nullopt);
        if (!found) {
            std::cerr << "bench_visual: " << found.error() << "\n";
            return 2;
        }
        pdfiumDir = *found;
    }
    auto renderer = tarvik::new_pdfium_renderer(*pdfiumDir);

    using Clock = std::chrono::steady_clock;
    std::uint64_t pages = 0, okFiles = 0, errors = 0, unstable = 0;
    double seconds = 0;
    for (const auto& f : files) {
        const auto t0 = Clock::now();
        // The file is compared with itself, and the timed span covers both renderings and the
        // comparison.
        auto d = tarvik::compute_visual_diff(*renderer, f, f);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!d) {
            ++errors;
            std::cout << "error\t" << f.string() << "\t" << d.error() << "\n";
            continue;
        }
        // Unstable files and errors are left out of the totals, so pages per second counts only
        // files whose two renderings were equal.
        if (!d->zeroPixelDiff) {
            ++unstable;
            std::cout << "differs\t" << d->pagesCompared << "\t" << d->totalChangedPixels << "\t" << f.string()
                      << "\n";
            continue;
        }
        ++okFiles;
        pages += d->pagesCompared;
        seconds += s;
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.1f", s * 1000.0);
        std::cout << "ok\t" << d->pagesCompared << "\t" << ms << "\t" << f.string() << "\n";
    }
    char line[256];
    // The zero guard keeps the rate at 0 when no file compared equal.
    std::snprintf(line, sizeof line, "# visual check: %llu files, %llu pages, %.2f s, %.1f pages/s",
                  static_cast<unsigned long long>(okFiles), static_cast<unsigned long long>(pages), seconds,
                  seconds > 0 ? pages / seconds : 0.0);
    std::cout << line << "\n";
    std::cout << "# errors: " << errors << ", unstable renderings: " << unstable << "\n";
    // Only unstable renderings fail the run; errors alone still exit 0.
    return unstable == 0 ? 0 : 1;
}
