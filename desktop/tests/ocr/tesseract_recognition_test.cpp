// Recognition with the real Tesseract on small committed page images (text,
// blank, two columns), the language choice against TESSDATA_PREFIX folders,
// recognitions on two threads, and OpenMP kept to the recognition thread.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tesseract/baseapi.h>

#include "ocr/ocr_reading_order.h"
#include "ocr/ocr_recognition.h"
#include "support/render_test_support.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using namespace tarvik;
using tarvik::test::ScopedEnv;
using tarvik::test::TempDir;

namespace {

// The system tessdata folder. Language tests link single models out of it, or use the whole folder
// when a case installs nothing.
const fs::path kSystemTessdata = "/usr/share/tesseract-ocr/5/tessdata";

std::vector<std::uint8_t> image(const std::string& name) {
    std::string bytes = test::read_file(test::tests_dir() / "fixtures" / "ocr" / name);
    // A missing or empty fixture is flagged here without stopping the test, and the empty bytes
    // then go on to recognition.
    EXPECT_FALSE(bytes.empty()) << name;
    return {bytes.begin(), bytes.end()};
}

std::string all_text(const std::vector<OcrTextLine>& lines) {
    std::string out;
    for (const auto& l : lines) out += l.text + "\n";
    return out;
}

// Every line must be trimmed of spaces and of a trailing newline. Its box is in page fractions: x
// and y are at least 0, each side is at least 0.001, and the box stays inside the unit square.
// Confidence must equal exactly 0.95 for every line.
void expect_valid_boxes(const std::vector<OcrTextLine>& lines) {
    for (const auto& l : lines) {
        EXPECT_FALSE(l.text.empty());
        EXPECT_NE(l.text.front(), ' ');
        EXPECT_NE(l.text.back(), ' ');
        EXPECT_NE(l.text.back(), '\n');
        EXPECT_GE(l.x, 0.0);
        EXPECT_GE(l.y, 0.0);
        EXPECT_GE(l.w, 0.001);
        EXPECT_GE(l.h, 0.001);
        EXPECT_LE(l.x + l.w, 1.0);
        EXPECT_LE(l.y + l.h, 1.0);
        EXPECT_EQ(l.confidence, 0.95);
    }
}

// The locale variables that choose the user's languages, unset for a test.
struct NoUserLanguages {
    // All four variables are cleared because a value left in any of them could choose the user's
    // language ahead of LANG in the cases below.
    ScopedEnv language{"LANGUAGE", nullptr};
    ScopedEnv lcAll{"LC_ALL", nullptr};
    ScopedEnv lcMessages{"LC_MESSAGES", nullptr};
    ScopedEnv lang{"LANG", nullptr};
};

// A tessdata folder holding only the named languages.
fs::path tessdata_with(const TempDir& dir, const std::vector<std::string>& languages) {
    fs::path folder = dir / "tessdata";
    fs::create_directories(folder);
    for (const auto& l : languages) {
        fs::path src = kSystemTessdata / (l + ".traineddata");
        EXPECT_TRUE(fs::exists(src)) << src << ": the set-up script installs tesseract-ocr-" << l;
        // A symlink is made even when the source is missing, since create_symlink does not check
        // its target. The EXPECT above names the package the set-up has to install.
        fs::create_symlink(src, folder / (l + ".traineddata"));
    }
    return folder;
}

TEST(TesseractRecognition, TextPage) {
    auto r = recognize_page_text(image("text_page.png"), std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->label, tesseract_ocr_label());
    // The label must start with the Tesseract 5 version, contain "OCR (Offline)" and equal
    // tesseract_ocr_label(), so page passes and direct recognition report the same engine.
    EXPECT_EQ(r->label.rfind("Tesseract 5.", 0), 0u) << r->label;
    EXPECT_NE(r->label.find("OCR (Offline)"), std::string::npos);
    const std::string text = all_text(r->lines);
    for (const char* word : {"Tarvik", "Recognition", "quick", "brown", "fox", "reading", "2026", "last"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word << " in\n" << text;
    }
    EXPECT_GE(r->lines.size(), 6u) << text;
    EXPECT_LE(r->lines.size(), 9u) << text;
    expect_valid_boxes(r->lines);
    // Tesseract reads one column top to bottom; the heading is widest at the top.
    for (std::size_t i = 1; i < r->lines.size(); ++i) EXPECT_GT(r->lines[i].y, r->lines[i - 1].y);
    EXPECT_LT(r->lines.front().y, 0.15);
    // 72/612 is about 0.118 of the page width, allowed to vary by 0.02.
    EXPECT_NEAR(r->lines.front().x, 72.0 / 612.0, 0.02);
}

TEST(TesseractRecognition, BlankPageHasNoLines) {
    auto r = recognize_page_text(image("blank_page.png"), std::string("en-US"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->label, tesseract_ocr_label());
    EXPECT_TRUE(r->lines.empty()) << all_text(r->lines);
}

TEST(TesseractRecognition, TwoColumnsComeBackAsSeparateLines) {
    auto r = recognize_page_text(image("two_columns.png"), std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    expect_valid_boxes(r->lines);
    // A range of 12 to 15 lines allows some variation in how Tesseract splits the text.
    EXPECT_GE(r->lines.size(), 12u) << all_text(r->lines);
    EXPECT_LE(r->lines.size(), 15u) << all_text(r->lines);
    for (const auto& l : r->lines) {
        // Tesseract merges the two lines of a row; the split undoes that.
        const bool left = l.text.find("Left") != std::string::npos || l.text.find("Apples") != std::string::npos;
        const bool right = l.text.find("Right") != std::string::npos || l.text.find("Winter") != std::string::npos;
        // No line may hold words from both columns. A column line must also be narrower than 0.54
        // of the page, which a row merged across both columns would exceed.
        EXPECT_FALSE(left && right) << l.text;
        if (left || right) {
            EXPECT_LT(l.w, 0.54) << l.text;
        }
    }
    std::vector<OcrTextLine> ordered = r->lines;
    // The ordering works on a copy, in place, and must succeed. Afterwards the heading and the
    // whole left column must come before the right column.
    ASSERT_TRUE(order_ocr_lines(ordered, std::nullopt)) << all_text(ordered);
    const std::string text = all_text(ordered);
    const auto pos = [&](const char* s) { return text.find(s); };
    ASSERT_NE(pos("Heading"), std::string::npos) << text;
    ASSERT_NE(pos("Left column ends here"), std::string::npos) << text;
    ASSERT_NE(pos("Right column first line"), std::string::npos) << text;
    EXPECT_LT(pos("Heading"), pos("Left column first line")) << text;
    EXPECT_LT(pos("Apples"), pos("Rivers")) << text;
    EXPECT_LT(pos("Left column ends here"), pos("Right column first line")) << text;
    EXPECT_LT(pos("Right column first line"), pos("Right column ends here")) << text;
}

TEST(TesseractRecognition, UndecodableImages) {
    // The three inputs are empty bytes, plain text and a bare PNG signature. The error is the same
    // each time except for the byte count (0, 12, 8).
    const std::vector<std::uint8_t> cases[] = {{}, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
                                               // A PNG signature followed by nothing.
                                               {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}};
    for (const auto& bytes : cases) {
        auto r = recognize_page_text(bytes, std::nullopt);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Tesseract could not decode the page image (" + std::to_string(bytes.size()) +
                                 " bytes): Leptonica does not recognise the image format or the data is damaged");
    }
}

TEST(TesseractLanguages, NoLanguageDataAtAll) {
    NoUserLanguages clean;
    TempDir dir;
    fs::path empty = tessdata_with(dir, {});
    ScopedEnv prefix("TESSDATA_PREFIX", empty.string());
    // With no models at all, even an explicit en-US hint fails with kNoOcrLanguageText, and that
    // text names the tesseract-ocr-eng package.
    auto r = recognize_page_text(image("text_page.png"), std::string("en-US"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kNoOcrLanguageText);
    EXPECT_NE(r.error().find("tesseract-ocr-eng"), std::string::npos);
    // An image that cannot be decoded is reported first.
    auto bad = recognize_page_text({1, 2, 3}, std::nullopt);
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("could not decode"), std::string::npos) << bad.error();
}

TEST(TesseractLanguages, OnlyGermanInstalledFallsBackToIt) {
    NoUserLanguages clean;
    TempDir dir;
    ScopedEnv prefix("TESSDATA_PREFIX", tessdata_with(dir, {"deu"}).string());
    // Whatever the hint (English, none or AUTO), deu is the only model present and is the one
    // loaded.
    for (const std::optional<std::string>& hint :
         {std::optional<std::string>("en-US"), std::optional<std::string>(), std::optional<std::string>("AUTO")}) {
        auto engine = create_ocr_engine(hint);
        ASSERT_TRUE(engine.ok()) << engine.error();
        EXPECT_STREQ((*engine)->GetInitLanguagesAsString(), "deu");
    }
    // German models still read this English page.
    auto r = recognize_page_text(image("text_page.png"), std::string("en-US"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NE(all_text(r->lines).find("quick"), std::string::npos) << all_text(r->lines);
}

TEST(TesseractLanguages, ChoiceThroughTheTable) {
    struct Case {
        std::optional<std::string> hint;
        const char* lang;  // LANG, or nullptr
        std::vector<std::string> installed;  // empty: the system folder
        const char* chosen;
    };
    // Hints are trimmed of spaces and tabs, and a script subtag picks its own model (zh-Hant-TW
    // becomes chi_tra). An explicit hint beats LANG (ko over fr_FR). "auto" in either case defers
    // to LANG. A path-like hint, or the C locale with no hint match, ends at eng.
    const Case cases[] = {
        {std::string("ja-JP"), nullptr, {}, "jpn"},
        {std::string(" de-DE\t"), nullptr, {}, "deu"},
        {std::string("zh-Hant-TW"), nullptr, {}, "chi_tra"},
        {std::string("ko"), "fr_FR.UTF-8", {}, "kor"},
        {std::string("auto"), "fr_FR.UTF-8", {}, "fra"},
        {std::string("AUTO"), "es_ES.UTF-8", {}, "spa"},
        {std::nullopt, nullptr, {}, "eng"},
        {std::string("../../../etc/passwd"), nullptr, {}, "eng"},
        {std::string("it-IT"), "C.UTF-8", {}, "eng"},
        // The hint's language is not installed: the user's, then the first one.
        {std::string("ja-JP"), "de_DE.UTF-8", {"deu", "kor"}, "deu"},
        {std::string("ja-JP"), nullptr, {"kor", "chi_sim", "osd"}, "chi_sim"},
    };
    for (const auto& c : cases) {
        NoUserLanguages clean;
        // langValue is declared before the ScopedEnv that receives its address, so it is destroyed
        // after it. A nullptr instead unsets LANG.
        std::string langValue = c.lang ? c.lang : "";
        ScopedEnv lang("LANG", c.lang ? &langValue : nullptr);
        TempDir dir;
        // An empty installed list means the system folder is used as it is.
        std::string folder = c.installed.empty() ? kSystemTessdata.string() : tessdata_with(dir, c.installed).string();
        ScopedEnv prefix("TESSDATA_PREFIX", folder);
        auto engine = create_ocr_engine(c.hint);
        ASSERT_TRUE(engine.ok()) << engine.error();
        EXPECT_STREQ((*engine)->GetInitLanguagesAsString(), c.chosen) << c.hint.value_or("(none)");
    }
}

TEST(TesseractThreads, TwoAtOnceEqualTwoInARow) {
    const auto text = image("text_page.png");
    const auto columns = image("two_columns.png");
    // The results of running one after the other are the reference. The same two recognitions on
    // two threads at once must return equal lines.
    auto first = recognize_page_text(text, std::nullopt);
    auto second = recognize_page_text(columns, std::string("en-US"));
    ASSERT_TRUE(first.ok() && second.ok());
    // Each thread constructs its Result in place. An optional still empty after join means its
    // thread never assigned one.
    std::optional<Result<OcrRecognition>> a, b;
    std::thread ta([&] { a.emplace(recognize_page_text(text, std::nullopt)); });
    std::thread tb([&] { b.emplace(recognize_page_text(columns, std::string("en-US"))); });
    ta.join();
    tb.join();
    ASSERT_TRUE(a && a->ok() && b && b->ok());
    EXPECT_EQ((*a)->lines, first->lines);
    EXPECT_EQ((*b)->lines, second->lines);
    // Without this check, both comparisons could pass because every run returned nothing.
    EXPECT_FALSE(first->lines.empty());
}

// Counts the entries of /proc/self/task except "." and "..", which gives this process's thread
// count on Linux.
int thread_count() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
    return n;
}

// Tesseract's OpenMP regions stay on the recognition thread even when the
// process started without OMP_THREAD_LIMIT (the desktop program and
// tarvik-cmd need not be started with it). Checked in a child process
// started without the variable.
TEST(TesseractThreads, OpenMpStaysOnTheRecognitionThread) {
    // This branch runs only in the child, which the parent starts with the marker variable set.
    if (std::getenv("TARVIK_OCR_THREADS_CHILD")) {
        ASSERT_EQ(std::getenv("OMP_THREAD_LIMIT"), nullptr);
        std::atomic<bool> done{false};
        // The sampler keeps the highest thread count it sees, checking every millisecond until
        // recognition is done.
        std::atomic<int> most{0};
        std::thread sampler([&] {
            while (!done) {
                most = std::max(most.load(), thread_count());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const int before = thread_count();  // this thread and the sampler
        for (const char* page : {"text_page.png", "two_columns.png"}) {
            auto r = recognize_page_text(image(page), std::nullopt);
            ASSERT_TRUE(r.ok()) << r.error();
        }
        done = true;
        sampler.join();
        // The peak may exceed the count taken before by exactly one thread, used for recognition.
        // Any OpenMP worker would push it higher.
        EXPECT_EQ(most.load(), before + 1) << "threads besides the recognition thread were started";
        return;
    }
    // The parent reruns this same binary filtered to this one test, with OMP_THREAD_LIMIT removed
    // and the marker set. The child therefore starts without the limit, and an exit status of 0
    // means its checks passed.
    const std::string command = "env -u OMP_THREAD_LIMIT TARVIK_OCR_THREADS_CHILD=1 " +
                                test::shell_quote(test::self_exe()) +
                                " --gtest_filter=TesseractThreads.OpenMpStaysOnTheRecognitionThread";
    // The child's output is discarded, so on failure the message gives the command to rerun by
    // hand.
    const int rc = std::system((command + " > /dev/null 2>&1").c_str());
    EXPECT_EQ(rc, 0) << "re-run to see why: " << command;
}

}  // namespace
