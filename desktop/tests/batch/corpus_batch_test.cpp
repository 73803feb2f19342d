// The batch commands as a script would use them, through tarvik-cmd with the
// real engine and PDFium, on a copy of the test corpus: scan, fix into an
// output folder, fix again into the same folder, export both report forms and
// print the HTML report in a real browser (headless Chromium).
//
// Every input stays byte for byte as it was, every fixed copy renders
// identically to its input at 150 DPI, nothing is written for a file that
// passes, and the report's totals add up.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "batch/batch_autofix.h"
#include "render/pdfium_renderer.h"
#include "support/render_test_support.h"
#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarvik;
using namespace tarvik::test;

namespace {

std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) files[e.path().lexically_relative(dir).string()] = read_file(e.path());
    }
    return files;
}

// The report's totals, counted from its rows.
void expect_totals_add_up(const json& report) {
    std::uint64_t compliant = 0, failing = 0, errors = 0, checks = 0;
    for (const auto& f : report["files"]) {
        if (!f["error"].is_null()) {
            ++errors;
            continue;
        }
        const bool passes = f["afterCompliant"].is_null() ? f["compliant"].get<bool>() : f["afterCompliant"].get<bool>();
        ++(passes ? compliant : failing);
        checks += f["afterFailedChecks"].is_null() ? f["failedChecks"].get<std::uint64_t>()
                                                   : f["afterFailedChecks"].get<std::uint64_t>();
    }
    EXPECT_EQ(report["totalFiles"], report["files"].size());
    EXPECT_EQ(report["compliantFiles"], compliant);
    EXPECT_EQ(report["failingFiles"], failing);
    EXPECT_EQ(report["errorFiles"], errors);
    EXPECT_EQ(report["totalFailedChecks"], checks);
    EXPECT_EQ(compliant + failing + errors, report["totalFiles"].get<std::uint64_t>());
}

int run_shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct CorpusCase {
    const char* part;
    const char* flavour;
};

class CorpusBatch : public ::testing::TestWithParam<CorpusCase> {};

}  // namespace

TEST_P(CorpusBatch, ScanFixReportAndPrint) {
    const CorpusCase c = GetParam();
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    ASSERT_TRUE(fs::exists(TarvikCmd::program())) << TarvikCmd::program();
    RealEngineEnv env;
    TempDir work;
    const fs::path in = work / "in";
    fs::copy(source_root() / "qa/corpus/verapdf-corpus" / c.part, in, fs::copy_options::recursive);
    const auto inputs = snapshot(in);
    ASSERT_GT(inputs.size(), 100u);

    TarvikCmd cmd;
    json scan = ok_result(cmd, {{"cmd", "batch_scan_folder"},
                                {"args", {{"folderPath", in.string()}, {"flavour", c.flavour}, {"recursive", true}}}});
    ASSERT_TRUE(scan.is_object());
    EXPECT_EQ(scan["totalFiles"], inputs.size());
    EXPECT_EQ(scan["errorFiles"], 0);
    EXPECT_FALSE(scan["cancelled"].get<bool>());
    expect_totals_add_up(scan);
    std::uint64_t autoFixable = 0;
    for (const auto& f : scan["files"]) autoFixable += f["autoFixableChecks"].get<std::uint64_t>();
    EXPECT_EQ(scan["totalAutoFixableChecks"], autoFixable);
    EXPECT_EQ(cmd.events().size(), inputs.size());
    EXPECT_EQ(snapshot(in), inputs);

    const fs::path out = work / "out";
    json fixed = ok_result(cmd, {{"cmd", "batch_autofix_folder"}, {"args", {{"report", scan}, {"outputDir", out.string()}}}});
    ASSERT_TRUE(fixed.is_object());
    expect_totals_add_up(fixed);
    EXPECT_EQ(snapshot(in), inputs);
    EXPECT_LT(fixed["failingFiles"].get<std::uint64_t>(), scan["failingFiles"].get<std::uint64_t>());
    EXPECT_LT(fixed["totalFailedChecks"].get<std::uint64_t>(), scan["totalFailedChecks"].get<std::uint64_t>());

    auto renderer = real_renderer();
    std::set<std::string> written;
    int badLanguages = 0, refused = 0;
    for (std::size_t i = 0; i < fixed["files"].size(); ++i) {
        const json& row = fixed["files"][i];
        const json& before = scan["files"][i];
        const std::string name = row["relPath"];
        ASSERT_EQ(row["filePath"], before["filePath"]);
        if (before["compliant"].get<bool>()) {
            // A file that passes is never rewritten.
            EXPECT_TRUE(row["fixedOutputPath"].is_null()) << name;
            EXPECT_EQ(row["afterCompliant"], true) << name;
            continue;
        }
        // A file whose owner forbids changes is refused, in the words of
        // every edit, and gets no copy.
        const std::string why = "The PDF's owner has protected it against changes, and Tarvik does not remove that "
                                "protection, so it cannot be edited: ";
        if (row["error"] == why + row["filePath"].get<std::string>()) {
            ++refused;
            EXPECT_EQ(row["triageTier"], "error") << name;
            EXPECT_TRUE(row["fixedOutputPath"].is_null()) << name;
            continue;
        }
        // Every other failing file gets its fixed copy, also one whose own /Lang
        // is no language tag (the fix is then asked for the default language).
        EXPECT_TRUE(row["error"].is_null()) << name << ": " << row["error"];
        if (!is_well_formed_language_tag(before["language"].get<std::string>())) ++badLanguages;
        ASSERT_TRUE(row["fixedOutputPath"].is_string()) << name;
        const fs::path copy = row["fixedOutputPath"].get<std::string>();
        written.insert(copy.lexically_relative(out).string());
        EXPECT_EQ(copy.parent_path(), (out / name).parent_path()) << name;
        EXPECT_EQ(row["visualDiffZero"], true) << name;
        EXPECT_LE(row["afterFailedChecks"].get<std::uint64_t>(), before["failedChecks"].get<std::uint64_t>()) << name;
        auto diff = compute_visual_diff(*renderer, row["filePath"].get<std::string>(), copy);
        ASSERT_TRUE(diff.ok()) << name << ": " << diff.error();
        EXPECT_EQ(diff->totalChangedPixels, 0u) << name;
        EXPECT_GT(diff->pagesCompared, 0u) << name;
    }
    if (std::string(c.flavour) == "ua2") {
        EXPECT_GE(badLanguages, 1);  // 8.4.4-t02-fail-a holds "portugues-pt"
    }
    EXPECT_EQ(refused, std::string(c.flavour) == "ua1" ? 1 : 0);  // 7.16-t01-fail-a forbids changes
    std::set<std::string> present;
    for (const auto& [rel, bytes] : snapshot(out)) present.insert(rel);
    EXPECT_EQ(present, written);  // no temporary file, nothing else

    // A second run into the same folder keeps every copy of the first and
    // numbers its own.
    const auto firstCopies = snapshot(out);
    json again = ok_result(cmd, {{"cmd", "batch_autofix_folder"}, {"args", {{"report", scan}, {"outputDir", out.string()}}}});
    ASSERT_TRUE(again.is_object());
    for (const auto& [rel, bytes] : firstCopies) EXPECT_EQ(read_file(out / rel), bytes) << rel;
    for (const auto& row : again["files"]) {
        if (row["fixedOutputPath"].is_null()) continue;
        EXPECT_EQ(firstCopies.count(fs::path(row["fixedOutputPath"].get<std::string>()).lexically_relative(out).string()), 0u);
        ASSERT_FALSE(row["actionsApplied"].empty());
        EXPECT_EQ(row["actionsApplied"].back().get<std::string>().rfind("[SAFE_SAVE] Existing file preserved; saved as ", 0), 0u);
    }
    EXPECT_EQ(snapshot(in), inputs);

    // Both report forms, with a hostile title.
    const std::string title = "Batch <script>alert(1)</script> & \"Q\" report";
    const fs::path csvPath = work / "reports" / "audit.csv";
    const fs::path htmlPath = work / "reports" / "audit.html";
    for (const auto& [path, format] : {std::pair{csvPath, "csv"}, std::pair{htmlPath, "html"}}) {
        json written = ok_result(cmd, {{"cmd", "export_compliance_report"},
                                       {"args", {{"destPath", path.string()}, {"format", format}, {"reportTitle", title},
                                                 {"flavour", c.flavour}, {"rows", fixed["files"]}}}});
        EXPECT_EQ(written, path.string());
    }
    const std::string csv = read_file(csvPath);
    EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')), fixed["files"].size() + 1);
    const std::string html = read_file(htmlPath);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("<strong>" + fixed["totalFiles"].dump() + "</strong>"), std::string::npos);
    EXPECT_EQ(cmd.finish(), 0);

    // A real browser prints the page to PDF.
    TempDir profile;
    const fs::path printed = work / "reports" / "audit.pdf";
    const fs::path log = work / "reports" / "chromium.log";
    const int rc = run_shell(
        "timeout 300 chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync --user-data-dir=" +
        shell_quote(profile.path().string()) + " --print-to-pdf=" + shell_quote(printed.string()) + " " +
        shell_quote("file://" + htmlPath.string()) + " >" + shell_quote(log.string()) + " 2>&1");
    const std::string chromiumLog = read_file(log);
    ASSERT_EQ(rc, 0) << chromiumLog;
    EXPECT_EQ(chromiumLog.find("CONSOLE"), std::string::npos) << chromiumLog;
    auto pages = count_pdf_pages(*renderer, printed);
    ASSERT_TRUE(pages.ok()) << pages.error();
    EXPECT_GT(*pages, 1);
    // The printed page shows the hostile title as text.
    const fs::path text = work / "reports" / "audit.txt";
    ASSERT_EQ(run_shell("pdftotext " + shell_quote(printed.string()) + " " + shell_quote(text.string())), 0);
    const std::string printedText = read_file(text);
    EXPECT_NE(printedText.find("<script>alert(1)</script>"), std::string::npos);
    EXPECT_NE(printedText.find("100% OFFLINE AUDIT"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Parts, CorpusBatch,
                         ::testing::Values(CorpusCase{"PDF_UA-1", "ua1"}, CorpusCase{"PDF_UA-2", "ua2"}),
                         [](const auto& info) { return std::string(info.param.flavour); });
