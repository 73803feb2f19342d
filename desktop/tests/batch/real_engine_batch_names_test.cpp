// File names that are not UTF-8, through tarvik-cmd with the real engine,
// PDFium and Tesseract: a Latin-1 "caf\xE9.pdf" beside a file really named
// "caf\u{FFFD}.pdf", and a scan in a Latin-1 folder. Each keeps its own bytes
// from the folder walk to the engine, the fixed and tagged copies, the open
// document, its export and the report; the texts show them readably
// ("caf\xE9.pdf") and never mix the two files up.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/render_test_support.h"
#include "batch_test_support.h"
#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarvik::test;

namespace {

const fs::path kCorpus = "qa/corpus/verapdf-corpus/PDF_UA-1";

// Every file below `dir` whose name begins with ".tarvik-".
std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.path().filename().string().rfind(".tarvik-", 0) == 0) out.push_back(e.path().string());
    }
    return out;
}

}  // namespace

TEST(RealEngineBatchNames, NamesThatAreNotUtf8KeepTheirBytesEverywhere) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    RealToolsEnv env;
    const TempDir& work = env.work;
    const fs::path in = work / "in";
    fs::create_directories(in / "sc\xe0n");
    // Failing (DisplayDocTitle missing, which the fix repairs) under the Latin-1 name; passing under its look-alike.
    fs::copy_file(source_root() / kCorpus / "7.1 General/7.1-t10-fail-a.pdf", in / "caf\xe9.pdf");
    fs::copy_file(source_root() / kCorpus / "7.4 Headings/7.4.2 Numbered headings/7.4.2-t01-pass-a.pdf",
                  in / "caf\xEF\xBF\xBD.pdf");
    fs::copy_file(tests_dir() / "fixtures/ocr/scanned_page.pdf", in / "sc\xe0n" / "p\xe2ge.pdf");
    const std::string latin1 = in.string() + "/caf\\xE9.pdf";
    const std::string lookAlike = in.string() + "/caf\xEF\xBF\xBD.pdf";
    const std::string scan = in.string() + "/sc\\xE0n/p\\xE2ge.pdf";
    const std::string before = read_file(in / "caf\xe9.pdf");

    TarvikCmd cmd;
    json scanned = cmd.call({{"cmd", "batch_scan_folder"}, {"args", {{"folderPath", in.string()}}}});
    ASSERT_EQ(scanned["ok"], true) << scanned.dump().substr(0, 600);
    const json report = scanned["result"];
    ASSERT_EQ(report["files"].size(), 3u) << report.dump();
    const json& a = report["files"][0];
    const json& b = report["files"][1];
    const json& c = report["files"][2];
    EXPECT_EQ(a["filePath"], latin1);
    EXPECT_EQ(a["fileName"], "caf\\xE9.pdf");
    EXPECT_TRUE(a["error"].is_null()) << a["error"];
    EXPECT_EQ(a["compliant"], false);
    EXPECT_EQ(b["filePath"], lookAlike);
    EXPECT_TRUE(b["error"].is_null()) << b["error"];
    EXPECT_EQ(b["compliant"], true);
    EXPECT_EQ(c["relPath"], "sc\\xE0n/p\\xE2ge.pdf");
    EXPECT_TRUE(c["error"].is_null()) << c["error"];

    // The batch fix writes the Latin-1 name's copy under its own bytes.
    const fs::path out = work / "out";
    json fixed = cmd.call({{"cmd", "batch_autofix_folder"}, {"args", {{"report", report}, {"outputDir", out.string()}}}});
    ASSERT_EQ(fixed["ok"], true) << fixed.dump().substr(0, 600);
    const json& fa = fixed["result"]["files"][0];
    ASSERT_TRUE(fa["error"].is_null()) << fa["error"];
    EXPECT_EQ(fa["fixedOutputPath"], out.string() + "/caf\\xE9_PDFUA_Fixed.pdf");
    EXPECT_TRUE(fs::is_regular_file(out / "caf\xe9_PDFUA_Fixed.pdf"));
    EXPECT_EQ(fa["afterCompliant"], true) << fa.dump();
    EXPECT_EQ(fixed["result"]["files"][1]["fixedOutputPath"], nullptr);  // the look-alike passed already
    EXPECT_EQ(read_file(in / "caf\xe9.pdf"), before);

    // Batch OCR tags the scan in its Latin-1 folder, from the batch fix's copy.
    json tagged = cmd.call({{"cmd", "batch_ocr_folder"},
                            {"args", {{"report", fixed["result"]}, {"outputDir", out.string()}, {"langHint", nullptr},
                                      {"layoutMode", "auto"}}}});
    ASSERT_EQ(tagged["ok"], true) << tagged.dump().substr(0, 600);
    const json& tc = tagged["result"]["files"][2];
    ASSERT_TRUE(tc["error"].is_null()) << tc["error"];
    EXPECT_EQ(tc["fixedOutputPath"], out.string() + "/sc\\xE0n/p\\xE2ge_OCR_PDFUA.pdf");
    EXPECT_TRUE(fs::is_regular_file(out / "sc\xe0n" / "p\xe2ge_OCR_PDFUA.pdf"));

    // Opening it, exporting it, reporting on it.
    json opened = cmd.call({{"cmd", "open_document"}, {"args", {{"path", latin1}}}});
    ASSERT_EQ(opened["ok"], true) << opened.dump().substr(0, 600);
    EXPECT_EQ(opened["result"]["displayName"], "caf\\xE9.pdf");
    EXPECT_EQ(opened["result"]["originalPath"], latin1);
    EXPECT_EQ(opened["result"]["analysis"]["validation"]["compliant"], false);
    const std::string exported = out.string() + "/export\\xE9.pdf";
    json exportReply = cmd.call({{"cmd", "export_pdf"}, {"args", {{"destPath", exported}}}});
    ASSERT_EQ(exportReply["ok"], true) << exportReply.dump();
    EXPECT_EQ(exportReply["result"], exported);
    EXPECT_EQ(read_file(out / "export\xe9.pdf"), before);
    json reported = cmd.call({{"cmd", "export_compliance_report"},
                              {"args", {{"destPath", out.string() + "/report\\xE9.csv"}, {"format", "csv"},
                                        {"reportTitle", "Names"}, {"flavour", "ua1"},
                                        {"rows", tagged["result"]["files"]}}}});
    ASSERT_EQ(reported["ok"], true) << reported.dump();
    const std::string csv = read_file(out / "report\xe9.csv");
    EXPECT_NE(csv.find("\ncaf\\xE9.pdf,caf\\xE9_PDFUA_Fixed.pdf,MACHINE_PASS,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\ncaf\xEF\xBF\xBD.pdf,,MACHINE_PASS,"), std::string::npos) << csv;

    EXPECT_EQ(temporaries(work.path()), std::vector<std::string>{});
    EXPECT_EQ(cmd.finish(), 0);
}
