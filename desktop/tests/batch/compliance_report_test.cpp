// The compliance report files: cell and markup escaping (hostile names and
// texts, spreadsheet formulas), the exact CSV lines, the HTML page's shape
// and rows, the safe write, and the two report commands.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "batch/compliance_report.h"
#include "batch_test_support.h"

namespace fs = std::filesystem;
using namespace tarvik;
using tarvik::test::report_of;
using nlohmann::json;

namespace {

// The Human Review cell of a NEEDS_FIX row exactly as the CSV writes it. The text holds commas, so
// it arrives already wrapped in quotes, and two expected data lines in CsvLines share it.
const std::string kPendingReview = "\"Pending Fix (Resolve automated failures, then complete human review)\"";

// Builds the smallest row the report accepts: the file path under "/in/", relative path and file
// name both equal to the given text, profile PDF/UA-1, and one page. Every other field keeps its
// default, and the report shows those defaults as zeros, blanks, "N/A" or "Missing".
BatchFileSummary base_row(const std::string& relPath) {
    BatchFileSummary r;
    r.filePath = "/in/" + relPath;
    r.relPath = relPath;
    r.fileName = relPath;
    r.profileName = "PDF/UA-1";
    r.pageCount = 1;
    return r;
}

// An error row that says it is compliant.
BatchFileSummary error_row() {
    // The comma in the name forces CSV quoting. Setting compliant alongside an error shows that
    // the error decides the row: the expected lines give ERROR and "Blocked (Error)", never
    // MACHINE_PASS.
    BatchFileSummary r = base_row("a,b.pdf");
    r.compliant = true;
    r.error = "boom";
    r.triageTier = "error";
    r.effortScore = 100;
    return r;
}

// A row the batch fix repaired.
BatchFileSummary fixed_row() {
    // The before counts are 2 rules and 5 checks, and the after counts are 0 and 0 with
    // afterCompliant set. That gives MACHINE_PASS and the HTML "5 → 0". The quoted title checks
    // quote doubling, and the two actions check the joiners: "; " in the CSV and " · " in the
    // HTML.
    BatchFileSummary r = base_row("sub/x.pdf");
    r.pageCount = 2;
    r.failedRules = 2;
    r.failedChecks = 5;
    r.autoFixableChecks = 5;
    r.afterCompliant = true;
    r.afterFailedRules = 0;
    r.afterFailedChecks = 0;
    r.fixedOutputPath = "/out/sub/x_PDFUA_Fixed_2.pdf";
    r.triageTier = "pass";
    r.visualDiffZero = true;
    r.visualDiffChangedPixels = 0;
    r.title = "He said \"hi\"";
    r.language = "en-US";
    r.actionsApplied = {"[META] Title set", "[SAFE_SAVE] Existing file preserved; saved as x_PDFUA_Fixed_2.pdf"};
    r.topIssues = {"[06-001] Missing language (1x)"};
    return r;
}

// A failing scanned row with formula-like texts, an LF in its language and
// a refused output.
BatchFileSummary failing_row() {
    // compliant is true but afterCompliant is false, and the expected status is NEEDS_FIX, so the
    // after flag wins. With no after counts set, the after columns repeat the before ones: the CSV
    // reads "1,1,3,1,3,0" for pages, before rules, before checks, after rules, after checks and
    // auto-fixable.
    BatchFileSummary r = base_row("=cmd.pdf");
    r.compliant = true;
    r.afterCompliant = false;
    r.isLikelyScanned = true;
    r.failedRules = 1;
    r.failedChecks = 3;
    r.profileName = "PDF/UA-2";
    r.triageTier = "needs_ocr";
    r.effortScore = 46;
    r.visualDiffZero = false;
    r.visualDiffChangedPixels = 12;
    r.title = "-5 draft";
    r.language = "en\nUS";
    r.topIssues = {"A (1x)", "B, C (2x)"};
    return r;
}

// Unknown tier, refused output without a count, an artifact of spaces only.
BatchFileSummary odd_row() {
    // The tier is left empty and shows as "Review". The spaces-only output path yields no Output
    // Artifact cell. A zero page count is printed as 0.
    BatchFileSummary r = base_row("d.pdf");
    r.pageCount = 0;
    r.visualDiffZero = false;
    r.fixedOutputPath = "   ";
    return r;
}

// Splits at every LF and always pushes the piece after the last one. For example, "a\nb\n" gives
// {"a", "b", ""} and empty text gives {""}, so a report ending in LF counts one extra, empty line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t p; (p = text.find('\n', start)) != std::string::npos; start = p + 1) {
        lines.push_back(text.substr(start, p - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Lists direct children only, sorted so the comparison does not depend on directory order. The
// tests use it to show that nothing but the report, such as a temporary file, is left beside it.
std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A cell is wrapped in quotes when it holds a comma, a quote, CR, LF or one of the other
// line-ending characters, and inner quotes are doubled. An apostrophe is put before a leading =,
// +, - or @, or a leading tab or CR. "a=b" and "'=already" stay as they are. In "\r=cmd" the
// apostrophe comes first and then the CR forces quoting, so the apostrophe sits inside the quotes.
TEST(ComplianceReport, CsvCells) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"  spaced  ", "  spaced  "},
        {"a,b.pdf", "\"a,b.pdf\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"cr\r", "\"cr\r\""},
        {"a=b", "a=b"},
        {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@cmd", "'@cmd"},
        {"\t=1+2", "'\t=1+2"},
        {"\r=cmd", "\"'\r=cmd\""},
        {"a\tb", "a\tb"},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"'=already", "'=already"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        // Characters some readers end a line at stay, between quotes; other C1 characters stay as they are.
        {"a\xc2\x85" "b.pdf", "\"a\xc2\x85" "b.pdf\""},
        {"a\xe2\x80\xa8" "b", "\"a\xe2\x80\xa8" "b\""},
        {"a\xe2\x80\xa9" "b", "\"a\xe2\x80\xa9" "b\""},
        {"a\vb", "\"a\vb\""},
        {"a\fb", "\"a\fb\""},
        {"a\x1e" "b", "\"a\x1e" "b\""},
        {"caf\xc3\xa9\xc2\x96\xc2\x9f.pdf", "caf\xc3\xa9\xc2\x96\xc2\x9f.pdf"},
        {"\xc2\x85=1", "\"\xc2\x85=1\""},
    };
    // Streams the input on failure so the failing case is named.
    for (const auto& [in, out] : cases) EXPECT_EQ(escape_csv_field(in), out) << in;
}

// A Latin-1 name read by the desktop's rules can hold C1 characters: both
// report forms show every character of it, the CSV between quotes where one
// of them ends a line for some readers.
TEST(ComplianceReport, LatinOneNamesKeepTheirC1Characters) {
    // With names read as ISO-8859-1, each "\xHH" in a relative path becomes one character,
    // including a C1 character.
    test::FileNameEncoding latin1("ISO-8859-1");
    const std::string shownStem = "r\xC3\xA9sum\xC3\xA9\xC2\x96";  // "résumé" and U+0096
    struct Case {
        std::string relPath;
        std::string shown;  // the name as both forms show it
        bool quoted;        // in the CSV
    } cases[] = {
        {"r\\xE9sum\\xE9\\x96.pdf", shownStem + ".pdf", false},
        {"r\\xE9sum\\xE9\\x96\\x85.pdf", shownStem + "\xC2\x85.pdf", true},
    };
    // Both cases use a base row, which has no after data, so the CSV row continues with an empty
    // Output Artifact and NEEDS_FIX. The search starts after an LF so it can only match a data
    // line's first cell.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relPath);
        BatchFileSummary r = base_row(c.relPath);
        const std::string csv = compliance_report_csv({r});
        const std::string html = compliance_report_html("Names", "ua1", {r}, 1);
        // Only the case whose name holds a line-ending C1 character expects quotes, and only in
        // the CSV; the HTML cell never quotes.
        const std::string cell = c.quoted ? "\"" + c.shown + "\"" : c.shown;
        EXPECT_NE(csv.find("\n" + cell + ",,NEEDS_FIX,"), std::string::npos) << csv;
        EXPECT_NE(html.find("<tr><td class='mono'>" + c.shown + "</td>"), std::string::npos) << html;
    }
}

// Each of &, <, >, " and ' becomes an entity, and any other byte passes unchanged. An existing
// entity is not recognised, so "&amp;" is escaped again to "&amp;amp;".
TEST(ComplianceReport, HtmlEscapes) {
    const std::pair<const char*, const char*> cases[] = {
        {"Q&A <final>", "Q&amp;A &lt;final&gt;"},
        {"\"'", "&quot;&#39;"},
        {"&amp;", "&amp;amp;"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"caf\xc3\xa9 \xc2\xb7 \xe2\x86\x92", "caf\xc3\xa9 \xc2\xb7 \xe2\x86\x92"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(escape_html(in), out) << in;
}

// The cell joins the folder part of relPath with the file name of the fixed path. For example,
// "/x/a.pdf" with "/out/a_PDFUA_Fixed.pdf" gives "/x/a_PDFUA_Fixed.pdf". A leading "./" is
// dropped, an empty relPath leaves the bare name, and surrounding whitespace is trimmed. "/out/.."
// has no file name and is shown whole; a blank or absent path gives no cell.
TEST(ComplianceReport, OutputArtifactNames) {
    struct Case {
        const char* relPath;
        std::optional<std::string> fixed;
        std::optional<std::string> shown;
    } cases[] = {
        {"sub/deep/a.pdf", "/out/sub/deep/a_PDFUA_Fixed.pdf", "sub/deep/a_PDFUA_Fixed.pdf"},
        // A backslash is a character of a name, never a separator.
        {"sub\\deep\\a.pdf", "/out/sub\\deep\\a_PDFUA_Fixed.pdf", "sub\\deep\\a_PDFUA_Fixed.pdf"},
        {"a\\b/c.pdf", "/out/a\\b/c_PDFUA_Fixed.pdf", "a\\b/c_PDFUA_Fixed.pdf"},
        {"C:\\x\\a.pdf", "/out/C:\\x\\a_PDFUA_Fixed.pdf", "C:\\x\\a_PDFUA_Fixed.pdf"},
        // Names that are not UTF-8 as a person reads them: U+FFFD for each such byte.
        {"caf\\xE9.pdf", "/out/caf\\xE9_PDFUA_Fixed.pdf", "caf\xEF\xBF\xBD_PDFUA_Fixed.pdf"},
        {"Caf\\xE9/x\\x5Cxy/a.pdf", "/out/Caf\\xE9/x\\x5Cxy/a_PDFUA_Fixed.pdf", "Caf\xEF\xBF\xBD/x\\xy/a_PDFUA_Fixed.pdf"},
        {"a.pdf", "/out/a_PDFUA_Fixed.pdf", "a_PDFUA_Fixed.pdf"},
        {"/x/a.pdf", "/out/a_PDFUA_Fixed.pdf", "/x/a_PDFUA_Fixed.pdf"},
        {"/a.pdf", "/out/a_PDFUA_Fixed.pdf", "/a_PDFUA_Fixed.pdf"},
        {"./a.pdf", "/out/a_PDFUA_Fixed.pdf", "a_PDFUA_Fixed.pdf"},
        {"", "/out/a_PDFUA_Fixed.pdf", "a_PDFUA_Fixed.pdf"},
        {"a.pdf", "  /out/b.pdf \n", "b.pdf"},
        {"a.pdf", "/out/..", "/out/.."},
        {"a.pdf", "   ", std::nullopt},
        {"a.pdf", std::nullopt, std::nullopt},
    };
    // With no encoding set, escaped bytes that are not UTF-8 show as U+FFFD, while an escape of an
    // ASCII byte shows that byte.
    test::FileNameEncoding shown(nullptr);
    for (const auto& c : cases) {
        EXPECT_EQ(output_artifact_display(c.relPath, c.fixed), c.shown) << c.relPath << " " << c.fixed.value_or("-");
    }
    // A second encoding object, in force for the last check, decodes the same kind of escapes as
    // Latin-1 letters instead of U+FFFD.
    test::FileNameEncoding latin1("ISO-8859-1");
    EXPECT_EQ(output_artifact_display("sc\\xE0n/caf\\xE9.pdf", "/out/sc\\xE0n/caf\\xE9_PDFUA_Fixed.pdf"),
              "sc\xC3\xA0n/caf\xC3\xA9_PDFUA_Fixed.pdf");
}

// The file and folder columns show names as a person reads them, by the
// desktop's rules, never the "\xHH" form of their path texts.
TEST(ComplianceReport, NamesAreShownAsText) {
    // MACHINE_PASS is fixed by afterCompliant and the zero after counts, so only the name texts
    // differ between the two encodings.
    BatchFileSummary r = base_row("sc\\xE0n/r\\xE9sum\\xE9.pdf");
    r.fixedOutputPath = "/out/sc\\xE0n/r\\xE9sum\\xE9_PDFUA_Fixed.pdf";
    r.afterCompliant = true;
    r.afterFailedChecks = 0;
    r.afterFailedRules = 0;
    struct Case {
        const char* encoding;
        std::string folder, file;
    } cases[] = {
        {"ISO-8859-1", "sc\xC3\xA0n/", "r\xC3\xA9sum\xC3\xA9"},
        {nullptr, "sc\xEF\xBF\xBDn/", "r\xEF\xBF\xBDsum\xEF\xBF\xBD"},
    };
    // The same row is read under each encoding. Under ISO-8859-1 the escapes become accented
    // letters; with none, each becomes U+FFFD in both the folder and the file part.
    for (const auto& c : cases) {
        test::FileNameEncoding names(c.encoding);
        const std::string csv = compliance_report_csv({r});
        // The File and Output Artifact cells are the first two, joined by one comma and unquoted,
        // because these names hold no character that needs quotes.
        EXPECT_NE(csv.find("\n" + c.folder + c.file + ".pdf," + c.folder + c.file + "_PDFUA_Fixed.pdf,MACHINE_PASS,"),
                  std::string::npos)
            << csv;
        const std::string html = compliance_report_html("Names", "ua1", {r}, 1);
        EXPECT_NE(html.find("<tr><td class='mono'>" + c.folder + c.file + ".pdf</td><td><span class='mono'>" +
                            c.folder + c.file + "_PDFUA_Fixed.pdf</span></td>"),
                  std::string::npos)
            << html;
        // No literal "\x" escape text may remain anywhere in either form, not only in the name
        // columns.
        EXPECT_EQ(csv.find("\\x"), std::string::npos) << csv;
        EXPECT_EQ(html.find("\\x"), std::string::npos) << html;
    }
}

// The header has 19 columns. Its byte length is pinned at 289 so that a changed heading fails here
// as well as in the line compare.
TEST(ComplianceReport, CsvLines) {
    const std::string header =
        "File,Output Artifact,Automated Status,Human Review,Triage Tier,Effort Score,Standard,Pages,Before Failed "
        "Rules,Before Failed Checks,After Failed Rules,After Failed Checks,Auto-Fixable Checks,Visual Diff (150 "
        "DPI),Scanned Warning,Document Title,Language,Actions Applied,Top Failing Clauses\n";
    EXPECT_EQ(header.size(), 289u);
    // With no rows, the output is the header alone, still ending in LF.
    EXPECT_EQ(compliance_report_csv({}), header);
    // Traced tiers: "error" gives Error, "pass" gives "Machine Pass (Human Review Required)",
    // "needs_ocr" gives "Needs OCR & Tag", and empty gives Review. Visual diff: zero gives "0px
    // Verified", twelve pixels give "12px changed", and no result gives N/A. The top issues are
    // quoted because "B, C" holds a comma.
    const std::string csv = compliance_report_csv({error_row(), fixed_row(), failing_row(), odd_row()});
    const std::string expected =
        header +
        "\"a,b.pdf\",,ERROR,Blocked (Error),Error,100,PDF/UA-1,1,0,0,0,0,0,N/A,No,,,,\n"
        "sub/x.pdf,sub/x_PDFUA_Fixed_2.pdf,MACHINE_PASS,\"Required (Verify heading semantics, table header speech, "
        "alt-text accuracy & reading order)\",Machine Pass (Human Review Required),0,PDF/UA-1,2,2,5,0,0,5,0px "
        "Verified,No,\"He said \"\"hi\"\"\",en-US,[META] Title set; [SAFE_SAVE] Existing file preserved; saved as "
        "x_PDFUA_Fixed_2.pdf,[06-001] Missing language (1x)\n"
        "'=cmd.pdf,,NEEDS_FIX," + kPendingReview +
        ",Needs OCR & Tag,46,PDF/UA-2,1,1,3,1,3,0,12px changed,Yes,'-5 draft,\"en\nUS\",,\"A (1x); B, C (2x)\"\n"
        "d.pdf,,NEEDS_FIX," + kPendingReview + ",Review,0,PDF/UA-1,0,0,0,0,0,0,N/A,No,,,,\n";
    EXPECT_EQ(csv, expected);
}

// The empty page is exactly 71 lines. The title is escaped in both <title> and <h1>, the flavour
// is shown upper-cased, and the report ID is printed as passed. The page ends at ">" with no
// trailing LF. None of the banned texts, such as scripts or external references, may appear.
TEST(ComplianceReport, HtmlPageShapeAndRows) {
    const std::string empty = compliance_report_html("Q&A <final>", "ua1", {}, 1700000000);
    const auto lines = split_lines(empty);
    ASSERT_EQ(lines.size(), 71u);
    EXPECT_EQ(lines[0], "<!doctype html>");
    EXPECT_EQ(lines[4], "<title>Q&amp;A &lt;final&gt; \u2014 Tarvik PDF/UA Compliance Audit Report</title>");
    EXPECT_EQ(lines[34], "      <h1>Q&amp;A &lt;final&gt;</h1>");
    EXPECT_EQ(lines[35],
              "      <p class=\"sub\">Generated locally by Tarvik (Tarvik's own rule set on Apache PDFBox 2.0.27 + "
              "PDFium) \u00b7 Profile: <strong>UA1</strong> \u00b7 Report ID: 1700000000</p>");
    EXPECT_EQ(lines[40], "    <div class=\"kpi\"><span>Total PDFs Audited</span><strong>0</strong></div>");
    // With no rows this line is only the indentation that the first row would follow.
    EXPECT_EQ(lines[61], "      ");
    EXPECT_EQ(lines[70], "</html>");
    EXPECT_EQ(empty.back(), '>');
    for (const char* banned : {"veraPDF", "3.0.8", "<script", "src=", "href=", "http"}) {
        EXPECT_EQ(empty.find(banned), std::string::npos) << banned;
    }

    // Rows after the first start a new line without indentation. Three such breaks, the LF inside
    // one language and one LF after the last row turn 71 lines into 76, moving </tbody> from its
    // empty-page place to index 67.
    const std::string page =
        compliance_report_html("Batch", "wcag22", {error_row(), fixed_row(), failing_row(), odd_row()}, 7);
    const auto p = split_lines(page);
    // Four row lines (one language holds an LF) and the empty line after the last.
    ASSERT_EQ(p.size(), 76u);
    EXPECT_NE(page.find("<strong>WCAG22</strong>"), std::string::npos);
    // The KPI counts are 4 rows, 1 machine pass (only the fixed row) and 3 remaining, which is 4 −
    // 1 with the error row included. One row has a zero visual diff.
    EXPECT_EQ(p[40], "    <div class=\"kpi\"><span>Total PDFs Audited</span><strong>4</strong></div>");
    EXPECT_EQ(p[41], "    <div class=\"kpi\"><span>Machine-Checkable Pass (0 Errors)</span><strong "
                     "style=\"color:#059669\">1</strong></div>");
    EXPECT_EQ(p[42], "    <div class=\"kpi\"><span>Remaining Issues</span><strong style=\"color:#dc2626\">3</strong></div>");
    EXPECT_EQ(p[43], "    <div class=\"kpi\"><span>0px Visual Diff Verified</span><strong>1</strong></div>");
    // In the error row, the error text becomes the notes, the empty language shows as "Missing",
    // and the effort is shown out of 100.
    EXPECT_EQ(p[61],
              "      <tr><td class='mono'>a,b.pdf</td><td>\u2014</td><td><span class='badge err'>ERROR</span></td>"
              "<td><span class='badge err'>Blocked (Error)</span></td><td>Error <span class='mono'>(100/100)</span>"
              "</td><td>1</td><td class='mono'>0</td><td>\u2014</td><td>Missing</td><td class='notes'>boom</td></tr>");
    EXPECT_EQ(p[62],
              "<tr><td class='mono'>sub/x.pdf</td><td><span class='mono'>sub/x_PDFUA_Fixed_2.pdf</span></td><td><span "
              "class='badge pass'>MACHINE PASS</span></td><td><span class='badge warn'>Required</span></td><td>Machine "
              "Pass (Human Review Required) <span class='mono'>(0/100)</span></td><td>2</td><td "
              "class='mono'><strong>5 \u2192 0</strong></td><td><span class='badge pass'>0px Diff</span></td>"
              "<td>en-US</td><td class='notes'>Applied: [META] Title set \u00b7 [SAFE_SAVE] Existing file preserved; "
              "saved as x_PDFUA_Fixed_2.pdf</td></tr>");
    // The HTML keeps "=cmd.pdf" with no apostrophe, because the formula guard is CSV-only. The raw
    // LF in the language splits this row across two lines.
    EXPECT_EQ(p[63],
              "<tr><td class='mono'>=cmd.pdf</td><td>\u2014</td><td><span class='badge fail'>NEEDS FIX</span></td>"
              "<td>Pending Fix</td><td>Needs OCR &amp; Tag <span class='mono'>(46/100)</span></td><td>1</td><td "
              "class='mono'>3</td><td><span class='badge warn'>12px</span></td><td>en");
    EXPECT_EQ(p[64], "US</td><td class='notes'>Remaining: A (1x) \u00b7 B, C (2x)</td></tr>");
    // A row with no issues and no actions gets the fixed "0 machine-checkable" note.
    EXPECT_EQ(p[65],
              "<tr><td class='mono'>d.pdf</td><td>\u2014</td><td><span class='badge fail'>NEEDS FIX</span></td>"
              "<td>Pending Fix</td><td>Review <span class='mono'>(0/100)</span></td><td>0</td><td "
              "class='mono'>0</td><td>\u2014</td><td>Missing</td><td class='notes'>0 machine-checkable PDF/UA errors "
              "(human review required)</td></tr>");
    EXPECT_EQ(p[66], "");
    EXPECT_EQ(p[67], "    </tbody>");
}

// Every supplied text is escaped: names, error, language, output path, actions, issues, tier,
// title and flavour. The flavour is upper-cased before escaping, which is why the entities stay
// lowercase in "&lt;B&gt;UA1&lt;/B&gt;".
TEST(ComplianceReport, HostileTextsNeverBecomeMarkup) {
    BatchFileSummary r = base_row("<script>alert(1)</script>.pdf");
    r.error = "<img src=x onerror=alert(1)>";
    BatchFileSummary s = base_row("\"'><svg onload=alert(2)>.pdf");
    s.language = "<b>";
    s.fixedOutputPath = "/out/<iframe>.pdf";
    s.actionsApplied = {"</td></tr><script>x</script>"};
    s.topIssues = {"<style>body{display:none}</style>"};
    s.triageTier = "<b>";
    const std::string page = compliance_report_html("<script>t</script>", "<b>ua1</b>", {r, s}, 1);
    for (const char* banned : {"<script", "<img", "<svg", "<iframe", "<b>", "<style>body"}) {
        EXPECT_EQ(page.find(banned), std::string::npos) << banned;
    }
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;.pdf"), std::string::npos);
    EXPECT_NE(page.find("&quot;&#39;&gt;&lt;svg onload=alert(2)&gt;.pdf"), std::string::npos);
    EXPECT_NE(page.find("<strong>&lt;B&gt;UA1&lt;/B&gt;</strong>"), std::string::npos);
    // Exactly the page's own elements: one style sheet, one table.
    EXPECT_EQ(page.find("<style>"), page.rfind("<style>"));
    EXPECT_EQ(page.find("<table>"), page.rfind("<table>"));
}

// The format is compared with "csv" ignoring case and nothing else. Any other text, including "csv
// " and "", writes HTML rather than being refused, and the path's extension is ignored.
TEST(ComplianceReport, WritesEitherFormSafely) {
    test::TempDir dir;
    const std::vector<BatchFileSummary> rows = {fixed_row()};
    struct Case {
        const char* format;
        bool csv;
    } cases[] = {{"csv", true}, {"CSV", true}, {"cSv", true}, {"csv ", false}, {".csv", false},
                 {"html", false}, {"pdf", false}, {"", false}};
    int n = 0;
    for (const auto& c : cases) {
        // The extension of the path plays no part; the parent folder is made.
        const fs::path dest = dir / ("new" + std::to_string(n++)) / "r.csv";
        auto r = write_compliance_report(dest.string(), c.format, "T", "ua1", rows);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, dest.string());
        const std::string text = test::read_file(dest);
        EXPECT_EQ(text.rfind(c.csv ? "File,Output Artifact," : "<!doctype html>", 0), 0u) << c.format;
        // Only r.csv is left, so no temporary file outlives the write.
        EXPECT_EQ(folder_names(dest.parent_path()), std::vector<std::string>{"r.csv"});
    }
    // An existing report is replaced whole.
    const fs::path dest = dir / "report.csv";
    // A 100000-byte file is replaced; the result equals the header alone, so no old byte survives
    // past the new end.
    std::ofstream(dest) << std::string(100000, 'x');
    ASSERT_TRUE(write_compliance_report(dest.string(), "csv", "T", "ua1", {}).ok());
    EXPECT_EQ(test::read_file(dest), compliance_report_csv({}));
}

// Destinations that exist but are not regular files are refused, even a symlink to a regular file.
// The path is quoted in the error, and failures from the OS carry its text. Afterwards every file,
// FIFO and link is as before, and no folder made for a failed write remains.
TEST(ComplianceReport, RefusalsLeaveEverythingAsItWas) {
    test::TempDir dir;
    std::ofstream(dir / "file.txt") << "keep";
    fs::create_directory(dir / "folder.html");
    std::ofstream(dir / "folder.html" / "inside") << "keep";
    // A FIFO is refused unopened, and the final check shows it is still there.
    ASSERT_EQ(::mkfifo((dir / "fifo.csv").c_str(), 0600), 0);
    fs::create_symlink(dir / "file.txt", dir / "link.csv");
    const std::string root = dir.path().string();
    struct Case {
        std::string dest;
        std::string error;
    } cases[] = {
        {root + "/folder.html",
         "Failed writing compliance report to \"" + root + "/folder.html\": the destination exists and is not a regular file"},
        {root + "/fifo.csv",
         "Failed writing compliance report to \"" + root + "/fifo.csv\": the destination exists and is not a regular file"},
        {root + "/link.csv",
         "Failed writing compliance report to \"" + root + "/link.csv\": the destination exists and is not a regular file"},
        {root + "/file.txt/sub/a\"b\\c.csv",
         "Failed writing compliance report to \"" + root + "/file.txt/sub/a\"b\\c.csv\": Not a directory (os error 20)"},
        // A name's hidden characters are shown by their codes, a very long path by its ends.
        {root + "/file.txt/r\u202Eelif\n\u200B.csv",
         "Failed writing compliance report to \"" + root + "/file.txt/r[U+202E]elif[U+000A][U+200B].csv\": Not a directory (os error 20)"},
        {root + "/file.txt/" + std::string(3000, 'b') + ".csv",
         "Failed writing compliance report to \"" + (root + "/file.txt/" + std::string(3000, 'b')).substr(0, 79) + "\u2026" +
             std::string(76, 'b') + ".csv\": Not a directory (os error 20)"},
        // A path ending in a slash names a folder: refused before anything is made.
        {root + "/new.pdf/", "Failed writing compliance report to \"" + root + "/new.pdf/\": the destination names a folder, not a file"},
        {root + "/made/deeper/..", "Failed writing compliance report to \"" + root + "/made/deeper/..\": the destination names a folder, not a file"},
        // Folders made for a report that could not be written are removed again.
        {root + "/made/deeper/" + std::string(300, 'n') + ".csv",
         "Failed writing compliance report to \"" + (root + "/made/deeper/" + std::string(300, 'n')).substr(0, 79) + "\u2026" +
             std::string(76, 'n') + ".csv\": " + (root + "/made/deeper/" + std::string(300, 'n')).substr(0, 79) + "\u2026" +
             std::string(76, 'n') + ".csv cannot be read (File name too long (os error 36)), not a regular file"},
    };
    // Each refusal must reproduce the expected message exactly, path shortening included.
    for (const auto& c : cases) {
        auto r = write_compliance_report(c.dest, "csv", "T", "ua1", {fixed_row()});
        ASSERT_FALSE(r.ok()) << c.dest;
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(test::read_file(dir / "file.txt"), "keep");
    EXPECT_EQ(test::read_file(dir / "folder.html" / "inside"), "keep");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.csv"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
    // No "made" or "new.pdf" entry remains, so the folders created for the too-long name were
    // removed and the slash-ended paths made nothing.
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"fifo.csv", "file.txt", "folder.html", "link.csv"}));
}

// audit_row_from_analysis ignores members of the wrong type and keeps the defaults: PDF/UA-1, a
// pass tier and the given name as the file path. At most six issues become texts. A missing or
// negative count shows as 0x, a non-object entry gives " (0x)", and a code is bracketed only when
// non-empty.
TEST(ComplianceReport, SingleDocumentRow) {
    const json issues = json::array({
        {{"matterhornCode", "06-001"}, {"title", "Missing language"}, {"failedChecks", 1}},
        {{"matterhornCode", ""}, {"title", "No code"}, {"failedChecks", 2}},
        {{"title", "No count"}},
        {{"matterhornCode", "x"}, {"title", "Negative"}, {"failedChecks", -4}},
        5,
        {{"title", "sixth"}, {"failedChecks", 6}},
        {{"title", "seventh"}, {"failedChecks", 7}},
    });
    struct Case {
        const char* what;
        json analysis;
        BatchFileSummary expected;
    };
    BatchFileSummary noInspection = base_row("Doc.pdf");
    noInspection.filePath = "Doc.pdf";
    noInspection.pageCount = 0;
    noInspection.triageTier = "pass";
    noInspection.failedChecks = 0;
    // Manual checks are failed checks minus auto-fixable ones, floored at zero: 3 − 5 gives 0
    // here, and 4 − 0 gives 4 for the scanned row. An empty profile name is kept empty rather than
    // defaulted.
    BatchFileSummary full = noInspection;
    full.filePath = "/snap/orig.pdf";
    full.pageCount = 3;
    full.title = "T";
    full.language = "de";
    full.pdfUaPart = "1";
    full.profileName = "";
    full.failedRules = 7;
    full.failedChecks = 3;
    full.autoFixableChecks = 5;
    full.manualChecks = 0;
    full.triageTier = "quick_win";
    full.effortScore = 13;
    full.topIssues = {"[06-001] Missing language (1x)", "No code (2x)", "No count (0x)", "[x] Negative (0x)", " (0x)",
                      "sixth (6x)"};
    // A text "2" for failedRules and a float page count are ignored, leaving 0.
    BatchFileSummary scannedUntagged = noInspection;
    scannedUntagged.isLikelyScanned = true;
    scannedUntagged.hasStructTree = false;
    scannedUntagged.failedChecks = 4;
    scannedUntagged.manualChecks = 4;
    scannedUntagged.triageTier = "needs_ocr";
    scannedUntagged.effortScore = 47;
    scannedUntagged.compliant = false;
    const Case cases[] = {
        {"no inspection, no validation", json::object(), noInspection},
        {"members of other types", json{{"inspection", 5}, {"validation", "x"}}, noInspection},
        {"full",
         json{{"inspection", {{"filePath", "/snap/orig.pdf"}, {"pageCount", 3}, {"title", "T"}, {"language", "de"},
                              {"pdfUaPart", "1"}}},
              {"validation", {{"compliant", false}, {"profileName", ""}, {"failedRules", 7}, {"failedChecks", 3},
                              {"autoFixableCheckCount", 5}, {"issues", issues}}}},
         full},
        {"scanned, untagged, counts of the wrong form",
         json{{"inspection", {{"isLikelyScanned", true}, {"hasStructTree", false}, {"pageCount", 2.0}, {"title", 3}}},
              {"validation", {{"compliant", "no"}, {"failedChecks", 4}, {"failedRules", "2"}, {"issues", json::object({{"a", 1}})}}}},
         scannedUntagged},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(audit_row_from_analysis("Doc.pdf", c.analysis), c.expected) << c.what;
    }
}

// With no open document the command fails and writes nothing. Once a document is open it analyses
// again with the given flavour, where null means "ua1", and heads the page with the document's
// file name. The canned analysis has no language, so "Missing" appears.
TEST(ComplianceReport, SingleDocumentCommand) {
    const json analysis = {{"inspection", {{"pageCount", 1}, {"language", ""}}},
                           {"validation", {{"compliant", true}, {"failedRules", 0}, {"failedChecks", 0}}}};
    // Every analyze request gets this same result whatever its flavour, so the Standard column
    // stays PDF/UA-1 even when "ua2" is asked for.
    test::Workspace ws(json{{"analyze", {{"result", analysis}}}});
    const fs::path dest = ws.dir() / "single.html";
    auto none = ws.call("export_single_audit_report", json{{"destPath", dest.string()}, {"format", "html"}});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "No PDF document is currently open");
    EXPECT_FALSE(fs::exists(dest));

    ASSERT_TRUE(ws.call("open_document", json{{"path", ws.fixture("one_page.pdf").string()}}).ok());
    auto html = ws.call("export_single_audit_report",
                        json{{"destPath", dest.string()}, {"format", "html"}, {"flavour", nullptr}});
    ASSERT_TRUE(html.ok()) << html.error();
    EXPECT_EQ(*html, dest.string());
    const std::string page = test::read_file(dest);
    EXPECT_NE(page.find("<h1>PDF/UA Compliance Audit \u2014 one_page.pdf</h1>"), std::string::npos);
    EXPECT_NE(page.find("<strong>UA1</strong>"), std::string::npos);
    EXPECT_NE(page.find("<td class='notes'>0 machine-checkable PDF/UA errors (human review required)</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<td>Missing</td>"), std::string::npos);
    // The re-analysis used "ua1"; the document's history is untouched.
    const json last = ws.requests().back();
    EXPECT_EQ(last["method"], "analyze");
    EXPECT_EQ(last["params"]["flavour"], "ua1");

    const fs::path csvPath = ws.dir() / "single.csv";
    auto csv = ws.call("export_single_audit_report",
                       json{{"destPath", csvPath.string()}, {"format", "CSV"}, {"flavour", "ua2"}});
    ASSERT_TRUE(csv.ok()) << csv.error();
    const auto lines = split_lines(test::read_file(csvPath));
    // Three lines: the header, one row, and the empty text after the final LF.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("one_page.pdf,,MACHINE_PASS,", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(",PDF/UA-1,1,0,0,0,0,0,N/A,No,"), std::string::npos) << lines[1];
    EXPECT_EQ(ws.requests().back()["params"]["flavour"], "ua2");
}

// The row goes through the report serializer and the command reads it back. The file must equal
// the CSV of the original row, so nothing the CSV shows is lost in that round trip. An empty row
// list still writes a page with a total of 0.
TEST(ComplianceReport, FolderReportCommand) {
    test::Workspace ws;
    const fs::path dest = ws.dir() / "out" / "Tarvik_Batch_Compliance_Audit.csv";
    json rows = json::array({json::parse(serialize_batch_scan_report(report_of({fixed_row()}))
                                             .dump())["files"][0]});
    auto r = ws.call("export_compliance_report", json{{"destPath", dest.string()}, {"format", "csv"},
                                                      {"reportTitle", "Batch"}, {"flavour", "ua1"}, {"rows", rows}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, dest.string());
    EXPECT_EQ(test::read_file(dest), compliance_report_csv({fixed_row()}));
    auto empty = ws.call("export_compliance_report",
                         json{{"destPath", (ws.dir() / "e.html").string()}, {"format", "html"},
                              {"reportTitle", "Batch"}, {"flavour", "ua1"}, {"rows", json::array()}});
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_NE(test::read_file(ws.dir() / "e.html").find("<strong>0</strong>"), std::string::npos);
}
