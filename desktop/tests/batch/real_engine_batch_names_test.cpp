// File names that are not UTF-8, through tarvik-cmd with the real engine,
// PDFium and Tesseract: a Latin-1 "caf\xE9.pdf" beside a file really named
// "caf\u{FFFD}.pdf", and a scan in a Latin-1 folder. Each keeps its own bytes
// from the folder walk to the engine, the fixed and tagged copies, the open
// document, its export and the report, and never mixes the two files up;
// wherever a name is shown (window title, batch table and progress, report
// files, the title a fix writes) it reads as text by the desktop's rules:
// U+FFFD for each byte that is not UTF-8, or the charset G_FILENAME_ENCODING
// names. A fixed row describes its fixed copy.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
const std::string kFffd = "\xEF\xBF\xBD";

// Every file below `dir` whose name begins with ".tarvik-".
std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.path().filename().string().rfind(".tarvik-", 0) == 0) out.push_back(e.path().string());
    }
    return out;
}

// The file names of the "batch-progress" events of one job, in order.
std::vector<std::string> progress_names(const TarvikCmd& cmd, const std::string& job) {
    std::vector<std::string> out;
    for (const auto& e : cmd.events()) {
        if (e.value("event", "") == "batch-progress" && e["payload"].value("job", "") == job) {
            out.push_back(e["payload"].value("fileName", ""));
        }
    }
    return out;
}

}  // namespace

TEST(RealEngineBatchNames, NamesThatAreNotUtf8KeepTheirBytesEverywhere) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    RealToolsEnv env;
    FileNameEncoding names(nullptr);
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
    EXPECT_EQ(progress_names(cmd, "scan"), (std::vector<std::string>{"caf" + kFffd + ".pdf", "caf" + kFffd + ".pdf",
                                                                       "p" + kFffd + "ge.pdf"}));
    EXPECT_EQ(a["filePath"], latin1);
    EXPECT_EQ(a["relPath"], "caf\\xE9.pdf");
    EXPECT_EQ(a["fileName"], "caf" + kFffd + ".pdf");
    EXPECT_EQ(a["displayName"], "caf" + kFffd + ".pdf");
    EXPECT_TRUE(a["error"].is_null()) << a["error"];
    EXPECT_EQ(a["compliant"], false);
    EXPECT_EQ(b["filePath"], lookAlike);
    EXPECT_TRUE(b["error"].is_null()) << b["error"];
    EXPECT_EQ(b["compliant"], true);
    EXPECT_EQ(c["relPath"], "sc\\xE0n/p\\xE2ge.pdf");
    EXPECT_EQ(c["displayName"], "sc" + kFffd + "n/p" + kFffd + "ge.pdf");
    EXPECT_EQ(c["fileName"], "p" + kFffd + "ge.pdf");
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
    EXPECT_EQ(opened["result"]["displayName"], "caf" + kFffd + ".pdf");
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
    // The two files read the same; only the Latin-1 one has a fixed copy.
    EXPECT_NE(csv.find("\ncaf" + kFffd + ".pdf,caf" + kFffd + "_PDFUA_Fixed.pdf,MACHINE_PASS,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\ncaf" + kFffd + ".pdf,,MACHINE_PASS,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\nsc" + kFffd + "n/p" + kFffd + "ge.pdf,sc" + kFffd + "n/p" + kFffd + "ge_OCR_PDFUA.pdf,"),
              std::string::npos)
        << csv;
    EXPECT_EQ(csv.find("\\x"), std::string::npos) << csv;

    EXPECT_EQ(temporaries(work.path()), std::vector<std::string>{});
    EXPECT_EQ(cmd.finish(), 0);
}

// A Latin-1 "r\xE9sum\xE9.pdf" without title or language, under the default
// rules and under G_FILENAME_ENCODING=ISO-8859-1: the batch table, its
// progress, the fixed copy's title (batch fix and the open document's fix),
// the window title and both report files read "r\u{FFFD}sum\u{FFFD}.pdf" or
// "r\u{E9}sum\u{E9}.pdf"; every path keeps the bytes.
TEST(RealEngineBatchNames, ShownNamesAndWrittenTitlesReadTheBytesAsText) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    struct Case {
        const char* encoding;
        std::string stem;
    } cases[] = {
        {nullptr, "r" + kFffd + "sum" + kFffd},
        {"ISO-8859-1", "r\xC3\xA9sum\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding ? c.encoding : "default");
        RealToolsEnv env;
        FileNameEncoding names(c.encoding);
        const fs::path in = env.work / "in";
        const fs::path out = env.work / "out";
        place_pdf(in / "r\xe9sum\xe9.pdf");
        const std::string filePath = in.string() + "/r\\xE9sum\\xE9.pdf";
        const std::string shown = c.stem + ".pdf";
        TarvikCmd cmd;

        json scanned = cmd.call({{"cmd", "batch_scan_folder"}, {"args", {{"folderPath", in.string()}}}});
        ASSERT_EQ(scanned["ok"], true) << scanned.dump().substr(0, 600);
        ASSERT_EQ(scanned["result"]["files"].size(), 1u);
        const json& row = scanned["result"]["files"][0];
        EXPECT_EQ(row["filePath"], filePath);
        EXPECT_EQ(row["relPath"], "r\\xE9sum\\xE9.pdf");
        EXPECT_EQ(row["fileName"], shown);
        EXPECT_EQ(row["displayName"], shown);
        EXPECT_EQ(row["title"], "");
        EXPECT_EQ(progress_names(cmd, "scan"), std::vector<std::string>{shown});

        json fixed = cmd.call(
            {{"cmd", "batch_autofix_folder"}, {"args", {{"report", scanned["result"]}, {"outputDir", out.string()}}}});
        ASSERT_EQ(fixed["ok"], true) << fixed.dump().substr(0, 600);
        const json& f = fixed["result"]["files"][0];
        ASSERT_TRUE(f["error"].is_null()) << f["error"];
        const std::string copy = out.string() + "/r\\xE9sum\\xE9_PDFUA_Fixed.pdf";
        ASSERT_EQ(f["fixedOutputPath"], copy) << f.dump();
        EXPECT_EQ(f["title"], c.stem) << f.dump();  // the row says what its copy holds
        EXPECT_EQ(progress_names(cmd, "autofix"), std::vector<std::string>{shown});

        // The title written into the fixed copy, and the copy's own window title.
        json opened = cmd.call({{"cmd", "open_document"}, {"args", {{"path", copy}}}});
        ASSERT_EQ(opened["ok"], true) << opened.dump().substr(0, 600);
        EXPECT_EQ(opened["result"]["analysis"]["inspection"]["title"], c.stem);
        EXPECT_EQ(opened["result"]["displayName"], c.stem + "_PDFUA_Fixed.pdf");

        // Both report files.
        for (const char* format : {"csv", "html"}) {
            const std::string dest = out.string() + "/report." + format;
            json reported = cmd.call({{"cmd", "export_compliance_report"},
                                      {"args", {{"destPath", dest}, {"format", format}, {"reportTitle", "Names"},
                                                {"flavour", "ua1"}, {"rows", fixed["result"]["files"]}}}});
            ASSERT_EQ(reported["ok"], true) << reported.dump();
            const std::string text = read_file(dest);
            const std::string cells = std::string(format) == "csv"
                                          ? "\n" + shown + "," + c.stem + "_PDFUA_Fixed.pdf,"
                                          : "<tr><td class='mono'>" + shown + "</td><td><span class='mono'>" + c.stem +
                                                "_PDFUA_Fixed.pdf</span>";
            EXPECT_NE(text.find(cells), std::string::npos) << text;
            EXPECT_EQ(text.find("\\x"), std::string::npos) << text;
        }

        // The input opened: its window title, its fix's title, its own report.
        opened = cmd.call({{"cmd", "open_document"}, {"args", {{"path", filePath}}}});
        ASSERT_EQ(opened["ok"], true) << opened.dump().substr(0, 600);
        EXPECT_EQ(opened["result"]["displayName"], shown);
        EXPECT_EQ(opened["result"]["originalPath"], filePath);
        json single = cmd.call({{"cmd", "export_single_audit_report"},
                                {"args", {{"destPath", out.string() + "/single.html"}, {"format", "html"}}}});
        ASSERT_EQ(single["ok"], true) << single.dump();
        const std::string page = read_file(out / "single.html");
        EXPECT_NE(page.find("<h1>PDF/UA Compliance Audit \u2014 " + shown + "</h1>"), std::string::npos) << page;
        EXPECT_NE(page.find("<tr><td class='mono'>" + shown + "</td>"), std::string::npos) << page;
        json autofixed = cmd.call({{"cmd", "run_autofix"}, {"args", json::object()}});
        ASSERT_EQ(autofixed["ok"], true) << autofixed.dump().substr(0, 600);
        EXPECT_EQ(autofixed["result"]["session"]["analysis"]["inspection"]["title"], c.stem);

        EXPECT_EQ(cmd.finish(), 0);
    }
}

// A batch fix that sets what the input lacked (language, title): the row,
// and both report files, describe the fixed copy; the before counts stay the
// input's.
TEST(RealEngineBatchNames, AFixedRowDescribesItsFixedCopy) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    RealToolsEnv env;
    const fs::path in = env.work / "in";
    const fs::path out = env.work / "out";
    place_pdf(in / "plain.pdf");
    TarvikCmd cmd;
    json scanned = cmd.call({{"cmd", "batch_scan_folder"}, {"args", {{"folderPath", in.string()}}}});
    ASSERT_EQ(scanned["ok"], true) << scanned.dump().substr(0, 600);
    const json& before = scanned["result"]["files"][0];
    EXPECT_EQ(before["language"], "");
    EXPECT_EQ(before["title"], "");

    json fixed = cmd.call(
        {{"cmd", "batch_autofix_folder"}, {"args", {{"report", scanned["result"]}, {"outputDir", out.string()}}}});
    ASSERT_EQ(fixed["ok"], true) << fixed.dump().substr(0, 600);
    const json& row = fixed["result"]["files"][0];
    ASSERT_TRUE(row["error"].is_null()) << row["error"];
    ASSERT_TRUE(row["fixedOutputPath"].is_string()) << row.dump();
    const json actions = row["actionsApplied"];
    EXPECT_NE(std::find(actions.begin(), actions.end(), "[CATALOG_LANG] Set the document language (catalog /Lang)"),
              actions.end())
        << actions;
    EXPECT_EQ(row["language"], "en-US");
    EXPECT_EQ(row["title"], "plain");
    EXPECT_EQ(row["failedChecks"], before["failedChecks"]);
    EXPECT_EQ(row["failedRules"], before["failedRules"]);

    // What the copy really holds.
    json inspected = cmd.call({{"cmd", "open_document"}, {"args", {{"path", row["fixedOutputPath"]}}}});
    ASSERT_EQ(inspected["ok"], true) << inspected.dump().substr(0, 600);
    const json& inspection = inspected["result"]["analysis"]["inspection"];
    EXPECT_EQ(inspection["language"], row["language"]);
    EXPECT_EQ(inspection["title"], row["title"]);
    EXPECT_EQ(inspection["pdfUaPart"], row["pdfUaPart"]);
    EXPECT_EQ(inspection["hasStructTree"], row["hasStructTree"]);

    for (const char* format : {"csv", "html"}) {
        const std::string dest = out.string() + "/report." + format;
        json reported = cmd.call({{"cmd", "export_compliance_report"},
                                  {"args", {{"destPath", dest}, {"format", format}, {"reportTitle", "Fixed"},
                                            {"flavour", "ua1"}, {"rows", fixed["result"]["files"]}}}});
        ASSERT_EQ(reported["ok"], true) << reported.dump();
        const std::string text = read_file(dest);
        if (std::string(format) == "csv") {
            EXPECT_NE(text.find(",No,plain,en-US,"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("</td><td>en-US</td><td class='notes'>"), std::string::npos) << text;
            EXPECT_EQ(text.find("Missing"), std::string::npos) << text;
        }
    }
    EXPECT_EQ(cmd.finish(), 0);
}

// Files the batch jobs cannot change or read, under Latin-1 names with C1
// bytes, read with G_FILENAME_ENCODING=ISO-8859-1. A file whose owner forbids
// changes is refused by the batch fix (and by the batch auto-tag of an
// untagged one) as any failed engine request: the row's error is the
// refusal, naming the file as shown, its triage "error", and no copy is
// written. The scan's refusals of a file that needs a password and of a
// damaged one (a plain sentence, then the parser's reason) name the file as
// shown too, and so do both report files, whose name cells read the same. An
// error text shows a C1 control character of a name by its code.
TEST(RealEngineBatchNames, RefusalsNameTheFileAsShownAndWriteNoCopy) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    RealToolsEnv env;
    FileNameEncoding names("ISO-8859-1");
    const fs::path in = env.work / "in";
    const fs::path out = env.work / "out";
    fs::create_directories(in);
    const fs::path failing = source_root() / kCorpus / "7.1 General/7.1-t10-fail-a.pdf";
    const fs::path untagged = place_pdf(env.work / "untagged.pdf");
    auto encrypt = [](const fs::path& from, const fs::path& to, const std::string& how) {
        const std::string command = "qpdf --encrypt " + how + " -- '" + from.string() + "' '" + to.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    encrypt(failing, in / "locked_r\xe9sum\xe9.pdf", "'' owner-secret 128 --use-aes=y --modify=none");
    encrypt(untagged, in / "scan\x96locked.pdf", "'' owner-secret 128 --use-aes=y --modify=none");
    encrypt(failing, in / "pw_r\xe9sum\xe9.pdf", "secret owner-secret 128 --use-aes=y");
    std::ofstream(in / "b\xe9\x85.pdf", std::ios::binary) << "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
    const std::string folder = in.string() + "/";
    const std::string locked = folder + "locked_r\xC3\xA9sum\xC3\xA9.pdf";
    const std::string why = "The PDF's owner has protected it against changes, and Tarvik does not remove that "
                            "protection, so it cannot be edited: ";

    TarvikCmd cmd;
    json scanned = cmd.call({{"cmd", "batch_scan_folder"}, {"args", {{"folderPath", in.string()}}}});
    ASSERT_EQ(scanned["ok"], true) << scanned.dump().substr(0, 600);
    const json& rows = scanned["result"]["files"];
    ASSERT_EQ(rows.size(), 4u) << rows.dump();
    // In the order of their bytes: b\xE9\x85, locked_r\xE9sum\xE9, pw_r\xE9sum\xE9, scan\x96locked.
    EXPECT_EQ(rows[0]["displayName"], "b\xC3\xA9\xC2\x85.pdf");
    EXPECT_EQ(rows[0]["error"], "The PDF is damaged and cannot be read: " + folder +
                                    "b\xC3\xA9[U+0085].pdf (Missing root object specification in trailer.)");
    EXPECT_TRUE(rows[1]["error"].is_null()) << rows[1]["error"];
    EXPECT_EQ(rows[1]["compliant"], false);
    EXPECT_EQ(rows[2]["error"],
              "The PDF is protected by a password and cannot be opened: " + folder + "pw_r\xC3\xA9sum\xC3\xA9.pdf");
    EXPECT_TRUE(rows[3]["error"].is_null()) << rows[3]["error"];
    EXPECT_EQ(rows[3]["hasStructTree"], false);

    json fixed = cmd.call({{"cmd", "batch_autofix_folder"}, {"args", {{"report", scanned["result"]}, {"outputDir", out.string()}}}});
    ASSERT_EQ(fixed["ok"], true) << fixed.dump().substr(0, 600);
    const json& fl = fixed["result"]["files"][1];
    EXPECT_EQ(fl["error"], why + locked);
    EXPECT_EQ(fl["triageTier"], "error");
    EXPECT_EQ(fl["effortScore"], 100);
    EXPECT_TRUE(fl["fixedOutputPath"].is_null());
    EXPECT_TRUE(fl["visualDiffZero"].is_null());
    EXPECT_EQ(fl["actionsApplied"], json::array());
    EXPECT_EQ(fixed["result"]["files"][3]["error"], why + folder + "scan[U+0096]locked.pdf");
    EXPECT_EQ(fixed["result"]["errorFiles"], 4);
    EXPECT_EQ(fixed["result"]["failingFiles"], 0);

    // The untagged protected file, taken by the batch auto-tag of the scan's report.
    json tagged = cmd.call({{"cmd", "batch_ocr_folder"},
                            {"args", {{"report", scanned["result"]}, {"outputDir", out.string()}, {"langHint", nullptr},
                                      {"layoutMode", "auto"}}}});
    ASSERT_EQ(tagged["ok"], true) << tagged.dump().substr(0, 600);
    const json& tl = tagged["result"]["files"][3];
    EXPECT_EQ(tl["error"], why + folder + "scan[U+0096]locked.pdf");
    EXPECT_EQ(tl["triageTier"], "error");
    EXPECT_TRUE(tl["fixedOutputPath"].is_null());
    std::vector<std::string> written;
    for (const auto& e : fs::recursive_directory_iterator(out)) written.push_back(e.path().string());
    EXPECT_EQ(written, std::vector<std::string>{});

    // Both report files: the error cell names the file as shown, the name cells read as the HTML shows them.
    for (const char* format : {"csv", "html"}) {
        const std::string dest = env.work.path().string() + "/report." + format;
        json reported = cmd.call({{"cmd", "export_compliance_report"},
                                  {"args", {{"destPath", dest}, {"format", format}, {"reportTitle", "Refusals"},
                                            {"flavour", "ua1"}, {"rows", fixed["result"]["files"]}}}});
        ASSERT_EQ(reported["ok"], true) << reported.dump();
        const std::string text = read_file(dest);
        EXPECT_EQ(text.find("\\x"), std::string::npos) << text;
        if (std::string(format) == "html") {
            EXPECT_NE(text.find("<tr><td class='mono'>locked_r\xC3\xA9sum\xC3\xA9.pdf</td>"), std::string::npos) << text;
            EXPECT_NE(text.find("<td class='notes'>The PDF&#39;s owner has protected it against changes, and Tarvik does "
                                "not remove that protection, so it cannot be edited: " + locked + "</td>"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("<tr><td class='mono'>b\xC3\xA9\xC2\x85.pdf</td>"), std::string::npos) << text;
            EXPECT_NE(text.find("<tr><td class='mono'>scan\xC2\x96locked.pdf</td>"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("\nlocked_r\xC3\xA9sum\xC3\xA9.pdf,,ERROR,"), std::string::npos) << text;
            EXPECT_NE(text.find("\nscan\xC2\x96locked.pdf,,ERROR,"), std::string::npos) << text;
            // NEL ends a line for some readers: the cell keeps it, between quotes.
            EXPECT_NE(text.find("\n\"b\xC3\xA9\xC2\x85.pdf\",,ERROR,"), std::string::npos) << text;
        }
    }
    EXPECT_EQ(temporaries(env.work.path()), std::vector<std::string>{});
    EXPECT_EQ(cmd.finish(), 0);
}
