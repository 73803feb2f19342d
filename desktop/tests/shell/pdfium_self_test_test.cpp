// The packaged self-test's checks and work steps with the fake engine and the
// real libpdfium.so; the OCR step is a scripted stand-in here (the installed
// copy's test runs the real one). Every run must leave no self-test folder,
// no session folder and no engine process behind.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/self_test.h"
#include "support/fake_engine_harness.h"
#include "support/render_test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarvik;
using namespace tarvik::test;

namespace {

// A one-page blank PDF of the given size in points (ASCII only).
std::string blank_pdf(int width, int height) {
    // Objects are numbered by position (i + 1), so the Catalog is 1, Pages is 2 and the Page is 3,
    // which is what "2 0 R", "3 0 R" and the trailer's "/Root 1 0 R" refer to.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
            "] >>",
    };
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Each offset is taken before the object's text is appended, so it is the byte position of
        // its "N 0 obj" line.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // The table's own position, needed by startxref at the end.
    std::size_t xref = out.size();
    // "0 4" and the trailer's "/Size 4" count the free entry 0 plus the three objects, so adding
    // an object means changing both.
    out += "xref\n0 4\n0000000000 65535 f \n";
    char line[32];
    for (std::size_t off : offsets) {
        // Each entry must be exactly 20 bytes: ten offset digits, a space, "00000", a space, "n",
        // a space and a newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The ping the self-test accepts; the report's "ping" field echoes it whole, and the failure cases
// change only "engine" or "locale".
json good_ping() {
    return {{"engine", "tarvik-engine"}, {"locale", "en-US"}, {"pdfbox", "2.0.27"}, {"rules", "r"}, {"verapdf", nullptr}};
}

// Builds the fake engine's method table: `sample` is passed as the whole createSamplePdf spec
// (copy, writeOutput or error), while `analysis` is wrapped as the analyze result, and "*" answers
// any other method with an error.
json scenario(const json& ping, const json& sample, const json& analysis) {
    return {{"methods", {{"ping", {{"result", ping}}}, {"createSamplePdf", sample}, {"analyze", {{"result", analysis}}},
                         {"*", {{"error", "not in this scenario"}}}}}};
}

// failedChecks must be non-zero, because the "no failed checks" case shows that an analysis with 0
// failed checks fails the run.
json good_analysis() { return {{"inspection", {{"pageCount", 1}}}, {"validation", {{"failedChecks", 7}}}}; }

// Counts only the self-test and session folders by name prefix; anything else in the temporary
// folder is ignored.
std::vector<std::string> leftovers(const fs::path& tmp) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(tmp)) {
        std::string name = e.path().filename().string();
        if (name.rfind("tarvik-selftest-", 0) == 0 || name.rfind("tarvik-session-", 0) == 0) out.push_back(name);
    }
    return out;
}

struct SelfTest : ::testing::Test {
    TempDir tmp;  // the program's temporary folder
    TempDir files;
    FakeEngine fake;
    // Optionals so the variables can be set in SetUp with emplace rather than when the fixture is
    // constructed.
    std::optional<ScopedEnv> env[3];
    // Read by the ocr lambda at call time, so a case can change it before calling run().
    std::uint64_t ocrLines = 12;
    SelfTestInputs inputs;

    // Scripted OCR step: it checks where the working copy lives and that PDFium can read it, then
    // reports ocrLines lines.
    SelfTestOcrFn ocr = [this](const PdfiumRenderer& renderer, const fs::path& workingCopy) -> Result<SelfTestOcr> {
        // The working copy lives in the store's session folder and renders.
        EXPECT_EQ(workingCopy.parent_path().filename().string().rfind("tarvik-session-", 0), 0u) << workingCopy;
        EXPECT_TRUE(count_pdf_pages(renderer, workingCopy).ok());
        return SelfTestOcr{"Tesseract 5.3.0 (Offline)", "en-US", ocrLines};
    };

    void SetUp() override {
        // TMPDIR points the program at `tmp`, so that leftovers() sees every folder the run made.
        env[0].emplace("TMPDIR", tmp.path().string());
        env[1].emplace("TARVIK_ENGINE_JAR", fake.scenario_path().string());
        env[2].emplace("TARVIK_PDFIUM_DIR", pdfium_dir().string());
        use(scenario(good_ping(), {{"copy", render_fixture("letter.pdf").string()}}, good_analysis()));
    }

    void use(const json& s) {
        fake.set_scenario(s);
    }

    // Every run is followed by the leftover check: no self-test or session folder, and every
    // engine process the fake recorded as started has ended.
    SelfTestOutcome run() {
        SelfTestOutcome outcome = run_self_test_checks(inputs, ocr);
        EXPECT_EQ(leftovers(tmp.path()), std::vector<std::string>{}) << "folders left behind";
        for (const json& start : fake.starts()) {
            EXPECT_TRUE(process_ended(start["pid"].get<pid_t>())) << "engine process left behind";
        }
        return outcome;
    }
};

// nlohmann::json keeps object keys sorted, so the expected key lists in the tests are
// alphabetical.
std::vector<std::string> keys_of(const json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

TEST_F(SelfTest, ASoundInstallationPassesWithTheFullReport) {
    SelfTestOutcome o = run();
    ASSERT_TRUE(o.ok) << o.error;
    const json& r = o.report;
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"analyze", "arch", "elapsedMs", "jarPath", "javaBin", "ocr", "ok",
                                                    "os", "pdfiumDir", "ping", "rawResourceDir", "render",
                                                    "resourceDir", "strictPackaged", "version"}));
    EXPECT_EQ(r["analyze"], (json{{"failedChecks", 7}, {"pageCount", 1}}));
    EXPECT_EQ(r["arch"], "x86_64");
    EXPECT_EQ(r["os"], "linux");
    EXPECT_EQ(r["version"], "1.4.0");
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["ping"], good_ping());
    // 960 wide for letter.pdf; the other tests expect the same 1242 height for it.
    EXPECT_EQ(r["render"], (json{{"height", 1242}, {"width", 960}}));
    EXPECT_EQ(r["ocr"], (json{{"detectedLanguage", "en-US"}, {"engine", "Tesseract 5.3.0 (Offline)"}, {"totalLines", 12}}));
    EXPECT_EQ(r["jarPath"], fake.scenario_path().string());
    EXPECT_EQ(r["javaBin"], fake_engine().string());
    EXPECT_EQ(r["pdfiumDir"], pdfium_dir().string());
    EXPECT_EQ(r["rawResourceDir"], nullptr);
    EXPECT_EQ(r["resourceDir"], nullptr);
    EXPECT_EQ(r["strictPackaged"], false);
    EXPECT_TRUE(r["elapsedMs"].is_number_unsigned());

    // The engine wrote the sample into the non-ASCII folder of a private
    // self-test folder, and the analysis read the sample itself.
    auto lines = fake.request_lines();
    // The requests arrive in order: ping, createSamplePdf and analyze, hence indexes 1 and 2.
    ASSERT_EQ(lines.size(), 3u);
    json create = json::parse(lines[1]);
    json analyze = json::parse(lines[2]);
    EXPECT_EQ(create["method"], "createSamplePdf");
    fs::path sample = create["params"]["outputPath"].get<std::string>();
    EXPECT_EQ(sample.filename(), "前期开发样本.pdf");
    EXPECT_EQ(sample.parent_path().filename(), "测试中文目录");
    // Three steps up: the file, then 测试中文目录, then the tarvik-selftest- folder, which sits directly
    // in `tmp`.
    EXPECT_EQ(sample.parent_path().parent_path().parent_path(), tmp.path());
    EXPECT_EQ(analyze["params"], (json{{"flavour", "ua1"}, {"path", sample.string()}}));
}

TEST_F(SelfTest, EachFailingStepEndsTheRunWithItsText) {
    struct Case {
        const char* name;
        json ping;
        json sample;
        json analysis;
        std::uint64_t ocrLines;
        // "…" is three bytes in UTF-8, which is why the check below compares and drops the last
        // three bytes.
        std::string error;  // exact, or a prefix when it ends in "…"
    };
    const json copyLetter = {{"copy", render_fixture("letter.pdf").string()}};
    json otherEngine = good_ping();
    otherEngine["engine"] = "someone-else";
    json german = good_ping();
    german["locale"] = "de-DE";
    json noLocale = good_ping();
    noLocale.erase("locale");
    // The -3 page count shows up as pageCount=0 in its message; the 318-point-high page renders
    // 960 wide, about 960 × 318 / 612 ≈ 498.8, which the message gives as 499.
    const Case cases[] = {
        {"unexpected engine", otherEngine, copyLetter, good_analysis(), 12,
         "Unexpected ping response: " + otherEngine.dump()},
        {"locale de-DE", german, copyLetter, good_analysis(), 12,
         "Bundled JVM locale not pinned to en-US (got Some(String(\"de-DE\")); required to prevent veraPDF locale bugs)"},
        {"no locale", noLocale, copyLetter, good_analysis(), 12,
         "Bundled JVM locale not pinned to en-US (got None; required to prevent veraPDF locale bugs)"},
        {"sample not written", good_ping(), {{"error", "disk full"}}, good_analysis(), 12, "disk full"},
        {"no failed checks", good_ping(), copyLetter,
         {{"inspection", {{"pageCount", 1}}}, {"validation", {{"failedChecks", 0}}}}, 12,
         "Unexpected analyze output: pageCount=1, failedChecks=0"},
        {"page count unreadable", good_ping(), copyLetter,
         {{"inspection", {{"pageCount", -3}}}, {"validation", {{"failedChecks", 2}}}}, 12,
         "Unexpected analyze output: pageCount=0, failedChecks=2"},
        {"499 pixels high", good_ping(), {{"writeOutput", blank_pdf(612, 318)}}, good_analysis(), 12,
         "Unexpected PDFium render output: 960x499 (data_url_len=…"},
        {"four OCR lines", good_ping(), copyLetter, good_analysis(), 4,
         "Offline OCR returned too few lines: 4 (engine=Tesseract 5.3.0 (Offline))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(scenario(c.ping, c.sample, c.analysis));
        ocrLines = c.ocrLines;
        SelfTestOutcome o = run();
        ASSERT_FALSE(o.ok);
        std::string expected = c.error;
        if (expected.size() >= 3 && expected.compare(expected.size() - 3, 3, "…") == 0) {
            expected.resize(expected.size() - 3);
            EXPECT_EQ(o.error.rfind(expected, 0), 0u) << o.error;
        } else {
            EXPECT_EQ(o.error, expected);
        }
        // On failure the report is only the short failure form, without ping, render, ocr or the
        // resolved paths.
        EXPECT_EQ(o.report, self_test_failure_report(inputs, o.error));
        EXPECT_EQ(keys_of(o.report), (std::vector<std::string>{"arch", "error", "ok", "os", "rawResourceDir",
                                                                "resourceDir", "strictPackaged", "version"}));
    }
    // The boundaries pass: 500 pixels high, 5 lines.
    use(scenario(good_ping(), {{"writeOutput", blank_pdf(612, 319)}}, good_analysis()));
    // 319 points gives about 960 × 319 / 612 ≈ 500.4, expected as 500 pixels, and 5 lines: both
    // sit just past the failing cases above (499 pixels, 4 lines).
    ocrLines = 5;
    SelfTestOutcome edge = run();
    ASSERT_TRUE(edge.ok) << edge.error;
    EXPECT_EQ(edge.report["render"]["height"], 500);
}

TEST_F(SelfTest, StrictModeWantsEverythingInsideTheResourceFolder) {
    // An installed resource folder: the engine (the fake's scenario as the
    // jar), the runtime (the fake as jre/bin/java) and PDFium.
    fs::path res = files / "App";
    // Lays out an installed resource folder with engine/tarvik-engine-all.jar, engine/jre/bin/java
    // and pdfium/libpdfium.so, using symlinks to the real fake and library.
    fs::create_directories(res / "engine" / "jre" / "bin");
    fs::create_directories(res / "pdfium");
    fs::copy_file(fake.scenario_path(), res / "engine" / "tarvik-engine-all.jar");
    fs::create_symlink(fake_engine(), res / "engine" / "jre" / "bin" / "java");
    fs::create_symlink(pdfium_dir() / "libpdfium.so", res / "pdfium" / "libpdfium.so");
    // Unsetting the overrides (including the one SetUp set for the jar) forces every path to be
    // resolved from the resource folder.
    ScopedEnv noJava("TARVIK_JAVA_BIN", nullptr);
    ScopedEnv noJar("TARVIK_ENGINE_JAR", nullptr);
    ScopedEnv noPdfium("TARVIK_PDFIUM_DIR", nullptr);
    inputs = SelfTestInputs{res, res, std::nullopt, true};

    SelfTestOutcome inside = run();
    ASSERT_TRUE(inside.ok) << inside.error;
    EXPECT_EQ(inside.report["strictPackaged"], true);
    EXPECT_EQ(inside.report["resourceDir"], res.string());
    // The bundled symlink's own path is reported, not its target.
    EXPECT_EQ(inside.report["javaBin"], (res / "engine/jre/bin/java").string());

    const std::string dir = res.string();
    {
        ScopedEnv jar("TARVIK_ENGINE_JAR", fake.scenario_path().string());
        SelfTestOutcome o = run();
        EXPECT_EQ(o.error, "Packaged self-test resolved JAR outside resource_dir (jar=" +
                               fake.scenario_path().string() + ", resource_dir=" + dir + ")");
        // With strict mode off, both the jar and java outside the folder are accepted.
        inputs.strictPackaged = false;
        ScopedEnv java("TARVIK_JAVA_BIN", fake_engine().string());
        SelfTestOutcome relaxed = run();
        EXPECT_TRUE(relaxed.ok) << "outside the installation passes without --strict-packaged: " << relaxed.error;
        // Strict mode is restored for the blocks below.
        inputs.strictPackaged = true;
    }
    {
        // PDFium in a sibling folder whose name extends the resource folder's.
        fs::create_directories(files / "AppData" / "pdfium");
        fs::create_symlink(pdfium_dir() / "libpdfium.so", files / "AppData" / "pdfium" / "libpdfium.so");
        ScopedEnv pdfium("TARVIK_PDFIUM_DIR", (files / "AppData" / "pdfium").string());
        SelfTestOutcome o = run();
        EXPECT_EQ(o.error, "Packaged self-test resolved PDFium outside resource_dir (pdfium=" +
                               (files / "AppData" / "pdfium").string() + ", resource_dir=" + dir + ")");
    }
    // Without the bundled java the resolver falls back to the bare name "java", which the error
    // shows and which is not inside the folder.
    fs::remove(res / "engine" / "jre" / "bin" / "java");
    const std::size_t startsBefore = fake.starts().size();
    SelfTestOutcome noJre = run();
    EXPECT_EQ(noJre.error, "Packaged self-test did not resolve bundled JRE inside resource_dir (java=java, "
                           "resource_dir=" + dir + ")");
    // Path checks happen before any engine start, so a refused layout starts no process.
    EXPECT_EQ(fake.starts().size(), startsBefore) << "the paths are checked before the engine starts";

    // With no resource folder at all, strict mode cannot check anything and fails with its own
    // message.
    inputs.resourceDir.reset();
    inputs.rawResourceDir.reset();
    SelfTestOutcome noFolder = run();
    EXPECT_NE(noFolder.error.find("missing in --strict-packaged mode"), std::string::npos) << noFolder.error;
}

TEST(SelfTestParts, PathsAreInsideByWholeComponents) {
    EXPECT_TRUE(path_inside("/opt/App/engine/x.jar", "/opt/App"));
    // A trailing slash and a "." component do not change the result, and a path equal to the
    // folder counts as inside.
    EXPECT_TRUE(path_inside("/opt/App/./engine", "/opt/App/"));
    EXPECT_TRUE(path_inside("/opt/App", "/opt/App"));
    EXPECT_FALSE(path_inside("/opt/AppData/pdfium", "/opt/App"));
    EXPECT_FALSE(path_inside("/opt", "/opt/App"));
    // A bare relative name is never inside an absolute folder.
    EXPECT_FALSE(path_inside("java", "/opt/App"));
}

// The locale is shown as None when absent, or as Some(...) naming the JSON type around the value,
// matching the text of the locale failure messages above.
TEST(SelfTestParts, LocaleValuesAreShownInTheirDebugForm) {
    json number = 5, flag = true, nothing = nullptr, list = json::array({"en"}), quoted = "a\"b";
    EXPECT_EQ(locale_debug_text(nullptr), "None");
    // The inner quote comes out escaped with a backslash.
    EXPECT_EQ(locale_debug_text(&quoted), "Some(String(\"a\\\"b\"))");
    EXPECT_EQ(locale_debug_text(&number), "Some(Number(5))");
    EXPECT_EQ(locale_debug_text(&flag), "Some(Bool(true))");
    EXPECT_EQ(locale_debug_text(&nothing), "Some(Null)");
    EXPECT_EQ(locale_debug_text(&list), "Some(Array([\"en\"]))");
}

TEST(SelfTestParts, TheFolderIsPrivateAndAFailureLeavesNothing) {
    TempDir tmp;
    auto made = create_self_test_folder(tmp.path());
    ASSERT_TRUE(made.ok()) << made.error();
    struct stat st {};
    ::stat(made->root().c_str(), &st);
    // The folder is private to its owner: mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(made->root().filename().string().rfind("tarvik-selftest-", 0), 0u);
    EXPECT_TRUE(fs::is_directory(made->sample.parent_path()));
    // Owned like every work folder: a start's sweep leaves it while its owner lives.
    EXPECT_TRUE(sweep_stale_work_folders(tmp.path(), work_folder_prefixes()).empty());
    const fs::path root = made->root();
    made->folder.remove();
    EXPECT_FALSE(fs::exists(root));

    // A regular file where the parent folder should be makes creation fail with ENOTDIR (os error
    // 20).
    std::ofstream(tmp / "file") << "not a folder";
    auto failed = create_self_test_folder(tmp / "file");
    ASSERT_FALSE(failed.ok());
    // The error names the full attempted path, starting with the parent and the tarvik-selftest-
    // prefix.
    EXPECT_EQ(failed.error().rfind("Failed creating self-test non-ASCII dir: " + (tmp / "file").string() + "/tarvik-selftest-", 0), 0u)
        << failed.error();
    EXPECT_NE(failed.error().find(": Not a directory (os error 20)"), std::string::npos) << failed.error();
}

TEST(SelfTestParts, TheReportAndTheResultLine) {
    TempDir dir;
    SelfTestInputs inputs;
    inputs.selfTestReport = dir / "report.json";
    SelfTestOutcome pass{true, json{{"ok", true}, {"arch", "x86_64"}, {"nested", {{"b", 1}, {"a", "测"}}}}, ""};
    std::ostringstream out, errs;
    EXPECT_EQ(report_self_test(inputs, pass, out, errs), 0);
    // The stdout line is the compact dump with sorted keys and raw UTF-8; the file below is the
    // same object indented by two spaces, without a final newline.
    EXPECT_EQ(out.str(), "TARVIK_SELF_TEST_PASS {\"arch\":\"x86_64\",\"nested\":{\"a\":\"测\",\"b\":1},\"ok\":true}\n");
    EXPECT_EQ(errs.str(), "");
    EXPECT_EQ(read_file(dir / "report.json"),
              "{\n  \"arch\": \"x86_64\",\n  \"nested\": {\n    \"a\": \"测\",\n    \"b\": 1\n  },\n  \"ok\": true\n}");

    SelfTestOutcome fail{false, self_test_failure_report(inputs, "it broke"), "it broke"};
    std::ostringstream out2, errs2;
    inputs.selfTestReport = dir / "missing-folder" / "report.json";
    // A failed outcome gives exit code 1 and only the stderr line; the report's missing parent
    // folder is not created.
    EXPECT_EQ(report_self_test(inputs, fail, out2, errs2), 1) << "an unwritable report changes nothing else";
    EXPECT_EQ(out2.str(), "");
    EXPECT_EQ(errs2.str(), "TARVIK_SELF_TEST_FAIL: it broke\n");
    EXPECT_FALSE(fs::exists(dir / "missing-folder"));
}

}  // namespace
