// The audit records as JSON: the exact written form, the round trip, and the
// reader's answers to every malformed report the user interface could hand
// back, through the command arguments as well.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "batch/batch_records.h"
#include "batch_test_support.h"

using namespace tarvik;
using tarvik::test::report_of;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Every count, text and list is set away from its default, so any member the writer or reader
// drops shows up in the exact-text and round-trip checks. failedChecks 3 splits into 1
// auto-fixable and 2 manual.
BatchFileSummary scan_row() {
    BatchFileSummary r;
    r.filePath = "/data/in/a.pdf";
    r.relPath = "a.pdf";
    r.fileName = "a.pdf";
    r.pageCount = 2;
    r.title = "T";
    r.language = "en";
    r.pdfUaPart = "1";
    r.profileName = "PDF/UA-1";
    r.failedRules = 1;
    r.failedChecks = 3;
    r.autoFixableChecks = 1;
    r.manualChecks = 2;
    r.triageTier = "manual_review";
    r.effortScore = 57;
    r.topIssues = {"[06-001] Missing language (1x)"};
    return r;
}

// A row object with every required member, as the user interface sends it.
json minimal_row() {
    // Only the members a reader cannot default. hasStructTree, manualChecks, triageTier,
    // effortScore and every optional after-fix, OCR and visual-diff member are left out, and
    // RowDefaults shows what each of them reads as.
    return json::parse(R"({"filePath":"/x/a.pdf","relPath":"a.pdf","fileName":"a.pdf","pageCount":1,
        "title":"","language":"","pdfUaPart":"","isLikelyScanned":false,"compliant":false,
        "profileName":"PDF/UA-1","failedRules":0,"failedChecks":0,"autoFixableChecks":0,
        "topIssues":[],"actionsApplied":[]})");
}

// Leaves out folderDisplayName and cancelled. ReportReader shows that a report without cancelled
// reads it as false.
json minimal_report(json files = json::array()) {
    return json{{"folderPath", "/x"},     {"flavour", "ua1"},        {"totalFiles", 0},
                {"compliantFiles", 0},    {"failingFiles", 0},       {"errorFiles", 0},
                {"scannedFiles", 0},      {"totalFailedChecks", 0},  {"totalAutoFixableChecks", 0},
                {"elapsedMs", 0},         {"files", std::move(files)}};
}

// Takes the object by value and returns the changed copy, so calls nest without touching the
// object passed in.
json with(json v, const std::string& key, json value) {
    v[key] = std::move(value);
    return v;
}

// Erasing a key the object lacks removes nothing, so a key list may name members that are already
// absent.
json without(json v, std::initializer_list<const char*> keys) {
    for (const char* k : keys) v.erase(k);
    return v;
}

// The row's 27 values in declaration order (its members but the one written
// for showing only).
json row_array() {
    // Going through ordered_json keeps the written member order, which is the declaration order,
    // and skipping displayName leaves the array form the reader takes. Each value goes through
    // dump and parse to turn an ordered_json value into a json one.
    json a = json::array();
    const ordered_json report = serialize_batch_scan_report(report_of({scan_row()}));
    for (auto& [k, v] : report["files"][0].items()) {
        if (k != "displayName") a.push_back(json::parse(v.dump()));
    }
    return a;
}

}  // namespace

// The text shows the order and spelling of every member. folderDisplayName follows folderPath and
// displayName follows fileName. Unset optionals are written as null rather than left out, and an
// empty actionsApplied is written as [].
TEST(BatchRecords, ScanRowIsWrittenCompactInDeclarationOrderWithNulls) {
    BatchScanReport report;
    report.folderPath = "/data/in";
    report.flavour = "ua1";
    report.totalFiles = 1;
    report.failingFiles = 1;
    report.elapsedMs = 1234;
    report.files = {scan_row()};
    EXPECT_EQ(serialize_batch_scan_report(report).dump(),
              R"J({"folderPath":"/data/in","folderDisplayName":"/data/in","flavour":"ua1","totalFiles":1,)J"
              R"J("compliantFiles":0,"failingFiles":1,)J"
              R"J("errorFiles":0,"scannedFiles":0,"totalFailedChecks":0,"totalAutoFixableChecks":0,"elapsedMs":1234,)J"
              R"J("cancelled":false,"files":[{"filePath":"/data/in/a.pdf","relPath":"a.pdf","fileName":"a.pdf",)J"
              R"J("displayName":"a.pdf",)J"
              R"J("pageCount":2,"title":"T","language":"en","pdfUaPart":"1","isLikelyScanned":false,)J"
              R"J("hasStructTree":true,"compliant":false,"profileName":"PDF/UA-1","failedRules":1,"failedChecks":3,)J"
              R"J("autoFixableChecks":1,"manualChecks":2,"triageTier":"manual_review","effortScore":57,)J"
              R"J("topIssues":["[06-001] Missing language (1x)"],"error":null,"fixedOutputPath":null,)J"
              R"J("afterCompliant":null,"afterFailedRules":null,"afterFailedChecks":null,"actionsApplied":[],)J"
              R"J("ocrLinesAdded":null,"visualDiffZero":null,"visualDiffChangedPixels":null}]})J");
    // A default report still writes cancelled as false and files as an empty array.
    EXPECT_NE(serialize_batch_scan_report(BatchScanReport{}).dump().find(R"("cancelled":false,"files":[]})"),
              std::string::npos);
    // Strings: minimal escapes, lower-case hex, "/" and non-ASCII as they are.
    BatchFileSummary r = scan_row();
    // The length is given explicitly: 15 bytes made of a quote, a backslash, five control bytes
    // with short escapes, two without, a slash and a two-byte non-ASCII sequence.
    r.title = std::string("q\"b\\s\b\t\n\f\r\x01\x1f/\xc3\xa9", 15);
    // Reading the written text back must give the same bytes, whatever escapes were used.
    json row = json::parse(serialize_batch_scan_report(report_of({r})).dump())["files"][0];
    EXPECT_EQ(row["title"], r.title);
    EXPECT_NE(serialize_batch_scan_report(report_of({r})).dump().find(
                  R"("q\"b\\s\b\t\n\f\r\u0001\u001f/)" "\xc3\xa9\""),
              std::string::npos);
}

// Values sit at the edges. 18446744073709551615 is the largest 64-bit unsigned value, and 255 is
// the largest effortScore. Optionals hold false and 0, which must not read back as null. There is
// also an empty topIssues, a false hasStructTree, and text with quotes, backslashes, a control
// byte and non-ASCII bytes.
TEST(BatchRecords, RoundTripKeepsEveryValue) {
    BatchScanReport report;
    report.folderPath = "/d/\xe6\xb5\x8b\xe8\xaf\x95 \"q\"";
    report.flavour = "wcag22";
    report.totalFiles = 3;
    report.elapsedMs = 18446744073709551615ull;
    report.cancelled = true;
    BatchFileSummary fixed = scan_row();
    fixed.error = "back\\slash \"quoted\" \x02";
    fixed.fixedOutputPath = "/out/a_PDFUA_Fixed.pdf";
    fixed.afterCompliant = false;
    fixed.afterFailedRules = 0;
    fixed.afterFailedChecks = 18446744073709551615ull;
    fixed.actionsApplied = {"[A] b", "[SAFE_SAVE] Existing file preserved; saved as x_2.pdf"};
    fixed.ocrLinesAdded = 0;
    fixed.visualDiffZero = true;
    fixed.visualDiffChangedPixels = 0;
    fixed.effortScore = 255;
    BatchFileSummary bare = scan_row();
    bare.topIssues.clear();
    bare.hasStructTree = false;
    report.files = {scan_row(), fixed, bare};
    // The round trip goes through text, so number range and escapes are exercised, not just the
    // json tree.
    const std::string text = serialize_batch_scan_report(report).dump();
    auto back = deserialize_batch_scan_report(json::parse(text));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, report);
}

// `what` labels failure messages, and `error` is the exact message the reader must give.
struct ReadCase {
    const char* what;
    json value;
    const char* error;  // nullptr: reads
};

// Reads the case's value: the error it names, or a record.
template <typename T>
std::optional<T> expect_read(const ReadCase& c, Result<T> (*read)(const json&)) {
    // The reader is passed as a function pointer, so one helper serves both the row and the report
    // reader. A case that should fail yields nullopt once its message is checked.
    auto r = read(c.value);
    if (c.error) {
        EXPECT_FALSE(r.ok()) << c.what;
        if (!r.ok()) {
            EXPECT_EQ(r.error(), c.error) << c.what;
        }
        return std::nullopt;
    }
    EXPECT_TRUE(r.ok()) << c.what << ": " << (r.ok() ? "" : r.error());
    // An unexpected failure also yields nullopt, so callers skip their follow-up checks instead of
    // touching a missing value.
    if (!r.ok()) return std::nullopt;
    return std::move(*r);
}

// The names written for showing come from the paths, as text a person
// reads; they are never read back, so the paths stay the record's truth.
TEST(BatchRecords, DisplayNamesAreWrittenFromThePathsAndNotRead) {
    // These paths hold a backslash followed by hex digits as plain text. The display names turn
    // that into a character according to the encoding in force.
    BatchScanReport report;
    report.folderPath = "/d/sc\\xE0n";
    BatchFileSummary row = scan_row();
    row.filePath = "/d/sc\\xE0n/sub/caf\\xE9.pdf";
    row.relPath = "sub/caf\\xE9.pdf";
    report.files = {row};
    struct Case {
        const char* encoding;
        std::string folder, name;
    } cases[] = {
        {"ISO-8859-1", "/d/sc\xC3\xA0n", "sub/caf\xC3\xA9.pdf"},
        {nullptr, "/d/sc\xEF\xBF\xBDn", "sub/caf\xEF\xBF\xBD.pdf"},
    };
    for (const auto& c : cases) {
        // The case's encoding applies while `names` lives, which is one loop pass. With no
        // encoding given, the escaped byte becomes U+FFFD.
        test::FileNameEncoding names(c.encoding);
        json written = json::parse(serialize_batch_scan_report(report).dump());
        EXPECT_EQ(written["folderDisplayName"], c.folder);
        EXPECT_EQ(written["folderPath"], report.folderPath);
        EXPECT_EQ(written["files"][0]["displayName"], c.name);
        EXPECT_EQ(written["files"][0]["relPath"], row.relPath);
        // Replacing both display names with unrelated text must not change what is read back,
        // because the reader takes only the paths.
        written["folderDisplayName"] = "elsewhere";
        written["files"][0]["displayName"] = "other.pdf";
        auto back = deserialize_batch_scan_report(written);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(*back, report);
    }
}

// Messages must match exactly. Object cases check types, ranges (u64 rejects 3.0 and -1, u8 takes
// 255 but not 256), case-sensitive keys, and that null is accepted only by optional members. The
// error on "compliant" wins over the missing "title", so member values are checked before missing
// members are sought.
TEST(BatchRecords, RowReader) {
    json full = row_array();
    json shortBy1 = full;
    shortBy1.erase(shortBy1.size() - 1);
    json longer = full;
    longer.push_back(1);
    // Short arrays are cut from the full 27-value row. The length in the message can run past the
    // count given. With 8 values, position 8 (hasStructTree) is passed over and 9 is named. With
    // 14 or 16 values, positions up to 16 are passed over and 17 (topIssues) is named. With 18
    // values, 18 is named, and with 24 values, 25 is named.
    auto first = [&](std::size_t n) { return json(std::vector<json>(full.begin(), full.begin() + n)); };
    const ReadCase cases[] = {
        {"minimal object", minimal_row(), nullptr},
        {"null optionals", with(with(minimal_row(), "error", nullptr), "visualDiffZero", nullptr), nullptr},
        {"extra member", with(minimal_row(), "notes", "x"), nullptr},
        {"effortScore 255", with(minimal_row(), "effortScore", 255), nullptr},
        {"empty object", json::object(), "missing field `filePath`"},
        {"wrong-case key", with(without(minimal_row(), {"filePath"}), "FilePath", "/x"), "missing field `filePath`"},
        {"first missing in declaration order", without(minimal_row(), {"title", "topIssues"}), "missing field `title`"},
        {"a bad value before a missing field", with(without(minimal_row(), {"title"}), "compliant", "yes"),
         "invalid type: string \"yes\", expected a boolean"},
        {"null hasStructTree", with(minimal_row(), "hasStructTree", nullptr), "invalid type: null, expected a boolean"},
        {"null triageTier", with(minimal_row(), "triageTier", nullptr), "invalid type: null, expected a string"},
        {"null required", with(minimal_row(), "title", nullptr), "invalid type: null, expected a string"},
        {"float count", with(minimal_row(), "pageCount", 3.0), "invalid type: floating point `3.0`, expected u64"},
        {"negative count", with(minimal_row(), "failedChecks", -1), "invalid value: integer `-1`, expected u64"},
        {"effortScore 256", with(minimal_row(), "effortScore", 256), "invalid value: integer `256`, expected u8"},
        {"text list of numbers", with(minimal_row(), "topIssues", json::array({1})),
         "invalid type: integer `1`, expected a string"},
        {"text list not an array", with(minimal_row(), "actionsApplied", "x"), "invalid type: string \"x\", expected a sequence"},
        {"a number", 5, "invalid type: integer `5`, expected struct BatchFileSummary"},
        {"a text", "row", "invalid type: string \"row\", expected struct BatchFileSummary"},
        {"27 values", full, nullptr},
        {"26 values", shortBy1, "invalid length 26, expected struct BatchFileSummary with 27 elements"},
        {"28 values", longer, "invalid length 28, expected fewer elements in array"},
        {"8 values", first(8), "invalid length 9, expected struct BatchFileSummary with 27 elements"},
        {"14 values", first(14), "invalid length 17, expected struct BatchFileSummary with 27 elements"},
        {"16 values", first(16), "invalid length 17, expected struct BatchFileSummary with 27 elements"},
        {"18 values", first(18), "invalid length 18, expected struct BatchFileSummary with 27 elements"},
        {"24 values", first(24), "invalid length 25, expected struct BatchFileSummary with 27 elements"},
        {"empty array", json::array(), "invalid length 0, expected struct BatchFileSummary with 27 elements"},
    };
    // Each case is checked independently; a failure names the case through its `what`.
    for (const auto& c : cases) expect_read(c, &deserialize_batch_file_summary);
}

// Reading the minimal row shows the defaults: hasStructTree true, manualChecks 0, triageTier
// empty, effortScore 0, and every optional empty.
TEST(BatchRecords, RowDefaults) {
    auto r = deserialize_batch_file_summary(minimal_row());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->hasStructTree);
    EXPECT_EQ(r->manualChecks, 0u);
    EXPECT_EQ(r->triageTier, "");
    EXPECT_EQ(r->effortScore, 0);
    EXPECT_FALSE(r->error || r->fixedOutputPath || r->afterCompliant || r->afterFailedRules ||
                 r->afterFailedChecks || r->ocrLinesAdded || r->visualDiffZero || r->visualDiffChangedPixels);
    // Absent optional members read like null ones.
    json nulls = minimal_row();
    // Each optional member is set to an explicit null, and the result must equal the read with
    // those members absent.
    for (const char* k : {"error", "fixedOutputPath", "afterCompliant", "afterFailedRules", "afterFailedChecks",
                          "ocrLinesAdded", "visualDiffZero", "visualDiffChangedPixels"}) {
        nulls[k] = nullptr;
    }
    auto n = deserialize_batch_file_summary(nulls);
    ASSERT_TRUE(n.ok()) << n.error();
    EXPECT_EQ(*n, *r);
    // The array form reads like the object form.
    BatchFileSummary row = scan_row();
    // row_array was written from scan_row itself, so equality also shows the writer's order
    // matches the reader's positions.
    auto fromArray = deserialize_batch_file_summary(row_array());
    ASSERT_TRUE(fromArray.ok()) << fromArray.error();
    EXPECT_EQ(*fromArray, row);
}

TEST(BatchRecords, ReportReader) {
    // Dropping folderDisplayName from a default report's members leaves the 12 values the report
    // reader takes in array form.
    json reportArray = json::array();
    const ordered_json empty = serialize_batch_scan_report(BatchScanReport{});
    for (auto& [k, v] : empty.items()) {
        if (k != "folderDisplayName") reportArray.push_back(json::parse(v.dump()));
    }
    // Ten values are refused with a message naming length 11, not 10.
    json tenValues(std::vector<json>(reportArray.begin(), reportArray.begin() + 10));
    const ReadCase cases[] = {
        {"minimal report", minimal_report(), nullptr},
        {"12 values", reportArray, nullptr},
        {"10 values", tenValues, "invalid length 11, expected struct BatchScanReport with 12 elements"},
        {"empty object", json::object(), "missing field `folderPath`"},
        {"null cancelled", with(minimal_report(), "cancelled", nullptr), "invalid type: null, expected a boolean"},
        {"files a map", with(minimal_report(), "files", json::object()), "invalid type: map, expected a sequence"},
        {"one bad row among good ones",
         minimal_report(json::array({minimal_row(), without(minimal_row(), {"filePath"}), minimal_row()})),
         "missing field `filePath`"},
        {"elapsedMs negative", with(minimal_report(), "elapsedMs", -5), "invalid value: integer `-5`, expected u128"},
        {"a sequence of nothing", json::array(), "invalid length 0, expected struct BatchScanReport with 12 elements"},
        {"null", nullptr, "invalid type: null, expected struct BatchScanReport"},
    };
    // Every case read successfully has cancelled false. minimal_report leaves it out and the
    // default report writes false.
    for (const auto& c : cases) {
        auto r = expect_read(c, &deserialize_batch_scan_report);
        if (r) {
            EXPECT_FALSE(r->cancelled) << c.what;
        }
    }
}

// Progress members keep the order job, current, total, fileName, cancelled.
TEST(BatchRecords, ProgressPayloadKeepsItsOrder) {
    EXPECT_EQ(serialize_batch_progress(BatchProgress{"autofix", 3, 10, "a.pdf", false}).dump(),
              R"({"job":"autofix","current":3,"total":10,"fileName":"a.pdf","cancelled":false})");
    // An emitter that throws is ignored.
    EXPECT_NO_THROW(emit_batch_progress([](const std::string&, const ordered_json&) { throw 1; },
                                        BatchProgress{"scan", 0, 0, "", true}));
}

// A malformed record is refused by the argument reading: nothing of the
// command runs, no engine is asked, the cancel flag stays as it was.
TEST(BatchRecords, CommandsRefuseMalformedRecordsBeforeDoingAnything) {
    // The cancel flag is set before the calls. A command that reached its work would clear it, as
    // CancelFlagAtTheEdges shows for a new scan, so finding it still set proves each refusal came
    // first.
    test::Workspace ws;
    ws.state().batchCancel->store(true);
    struct Case {
        const char* command;
        json args;
        const char* error;
    } cases[] = {
        {"batch_autofix_folder",
         json{{"report", minimal_report(json::array({without(minimal_row(), {"filePath"})}))}, {"outputDir", "/nonexistent/x"}},
         "invalid args `report` for command `batch_autofix_folder`: missing field `filePath`"},
        {"batch_autofix_folder", json{{"outputDir", "/nonexistent/x"}},
         "invalid args `report` for command `batch_autofix_folder`: command batch_autofix_folder missing required key report"},
        {"batch_autofix_folder", json{{"report", nullptr}, {"outputDir", "/nonexistent/x"}},
         "invalid args `report` for command `batch_autofix_folder`: invalid type: null, expected struct BatchScanReport"},
        {"batch_autofix_folder", json{{"report", minimal_report()}},
         "invalid args `outputDir` for command `batch_autofix_folder`: command batch_autofix_folder missing required key outputDir"},
        {"export_compliance_report",
         json{{"destPath", "/nonexistent/r.csv"}, {"format", "csv"}, {"reportTitle", "t"}, {"rows", json::array()}},
         "invalid args `flavour` for command `export_compliance_report`: command export_compliance_report missing required key flavour"},
        {"export_compliance_report",
         json{{"destPath", "/nonexistent/r.csv"}, {"format", "csv"}, {"reportTitle", "t"}, {"flavour", "ua1"}, {"rows", json::object()}},
         "invalid args `rows` for command `export_compliance_report`: invalid type: map, expected a sequence"},
        {"batch_scan_folder", json{{"folderPath", "/x"}, {"recursive", "yes"}},
         "invalid args `recursive` for command `batch_scan_folder`: invalid type: string \"yes\", expected a boolean"},
    };
    for (const auto& c : cases) {
        auto r = ws.call(c.command, c.args);
        ASSERT_FALSE(r.ok()) << c.command;
        EXPECT_EQ(r.error(), c.error);
    }
    // No engine request was written and the output folder was never created.
    EXPECT_TRUE(ws.state().batchCancel->load());
    EXPECT_TRUE(ws.request_lines().empty());
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/x"));
}

// Rows are counted by their after-fix values when present. The error row is an error, and its 50
// checks count nowhere. fixedScan and compliantScan are compliant. failingUntagged is failing, and
// it adds its afterFailedChecks of 2 instead of its failedChecks of 3. That gives a total of 2
// failed checks.
TEST(BatchRecords, RecountTotals) {
    BatchScanReport report;
    report.totalFiles = 9;
    report.totalAutoFixableChecks = 7;
    BatchFileSummary error = scan_row();
    error.error = "boom";
    error.failedChecks = 50;
    BatchFileSummary fixedScan = scan_row();
    fixedScan.isLikelyScanned = true;
    fixedScan.afterCompliant = true;
    fixedScan.afterFailedChecks = 0;
    BatchFileSummary failingUntagged = scan_row();
    failingUntagged.hasStructTree = false;
    failingUntagged.afterFailedChecks = 2;
    BatchFileSummary compliantScan = scan_row();
    compliantScan.compliant = true;
    compliantScan.failedChecks = 0;
    compliantScan.isLikelyScanned = true;
    report.files = {error, fixedScan, failingUntagged, compliantScan};
    recount_report_totals(report);
    EXPECT_EQ(report.errorFiles, 1u);
    EXPECT_EQ(report.compliantFiles, 2u);
    EXPECT_EQ(report.failingFiles, 1u);
    // Only failingUntagged is counted as scanned, because it lacks a structure tree. Both
    // likely-scanned rows are compliant and drop out.
    EXPECT_EQ(report.scannedFiles, 1u);  // compliant rows no longer count
    EXPECT_EQ(report.totalFailedChecks, 2u);
    // totalFiles and totalAutoFixableChecks are left as they were (9 and 7).
    EXPECT_EQ(report.totalFiles, 9u);
    EXPECT_EQ(report.totalAutoFixableChecks, 7u);
}
