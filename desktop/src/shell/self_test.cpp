/*
 * Runs the packaged self-test in one pass. run_self_test_checks locates the jar and PDFium, builds
 * the engine bridge, the renderer and the snapshot store, and then runs three stages in order: the
 * path checks, the ping check, and run_self_test_steps on a sample inside a temporary folder with
 * a non-ASCII name. The first failure becomes the failure report. report_self_test writes the
 * report and the result line, and run_self_test ends the process with its code.
 * start_self_test_thread runs it all off the calling thread. The OCR step comes in as a function;
 * run_self_test passes ocr_first_page.
 */
#include "shell/self_test.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <thread>
#include <vector>

#include "common/build_info.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "common/utf8_text.h"
#include "common/work_folder.h"
#include "ocr/page_ocr.h"
#include "shell/startup_flags.h"

namespace tarvik {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// These non-ASCII names become the sample's path, which the engine, the store, the renderer and
// OCR all receive.
constexpr const char* kNonAsciiFolder = "测试中文目录";
constexpr const char* kSampleName = "前期开发样本.pdf";

// An indent of -1 gives one line and 2 gives pretty output. Passing false for ensure_ascii keeps
// non-ASCII text as UTF-8. The replace handler writes U+FFFD for invalid UTF-8 instead of
// throwing.
std::string dump_compact(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }
std::string dump_pretty(const json& j) { return j.dump(2, ' ', false, json::error_handler_t::replace); }

json optional_path_json(const std::optional<fs::path>& p) {
    return p ? json(path_to_string(*p)) : json(nullptr);
}

// A non-negative integer member of an object, else 0.
std::uint64_t count_of(const json& result, const char* part, const char* key) {
    // Floats and negatives also give 0: for {"inspection":{"pageCount":2.0}} is_number_integer is
    // false, and -3 is clamped to 0.
    if (!result.is_object()) return 0;
    auto p = result.find(part);
    if (p == result.end() || !p->is_object()) return 0;
    auto v = p->find(key);
    if (v == p->end() || !v->is_number_integer()) return 0;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    std::int64_t n = v->get<std::int64_t>();
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

// rfind starting at 0 can only match at position 0, so this is a prefix test.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::vector<std::string> plain_components(const fs::path& p) {
    std::vector<std::string> out;
    for (const fs::path& c : p) {
        const std::string& t = c.native();
        // Iterating yields the root, then the names. A trailing separator yields an empty last
        // element, so "/a/b/" gives "/", "a", "b", which is the same as "/a/b".
        if (t.empty() || t == ".") continue;
        out.push_back(t);
    }
    return out;
}

}  // namespace

std::string self_test_dir_error(const std::string& e) { return "Failed creating self-test non-ASCII dir: " + e; }

Result<SelfTestFolder> create_self_test_folder(const fs::path& tmp) {
    auto folder = WorkFolder::create(tmp, "tarvik-selftest-");
    if (!folder) return err(self_test_dir_error(folder.error()));
    SelfTestFolder f{std::move(*folder), {}};
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing.
    fs::create_directories(f.root() / kNonAsciiFolder, ec);
    if (ec) return err(self_test_dir_error(os_error_text(ec.value())));  // the folder goes with f
    f.sample = f.root() / kNonAsciiFolder / kSampleName;
    return f;
}

// Path "/opt/t/lib/tarvik/java/bin/java" is inside "/opt/t/lib/tarvik/" because all five
// components of the folder match the path's first five. "/opt/t/lib/tarvikx/a" fails on "tarvikx".
// Components compare exactly, including case.
bool path_inside(const fs::path& path, const fs::path& dir) {
    auto p = plain_components(path);
    auto d = plain_components(dir);
    if (d.size() > p.size()) return false;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (p[i] != d[i]) return false;
    }
    return true;
}

std::string locale_debug_text(const json* locale) {
    if (!locale) return "None";
    std::string inner;
    switch (locale->type()) {
        case json::value_t::string: inner = "String(" + quoted_text(locale->get<std::string>()) + ")"; break;
        case json::value_t::boolean: inner = std::string("Bool(") + (locale->get<bool>() ? "true" : "false") + ")"; break;
        case json::value_t::null: inner = "Null"; break;
        case json::value_t::array: inner = "Array(" + dump_compact(*locale) + ")"; break;
        case json::value_t::object: inner = "Object(" + dump_compact(*locale) + ")"; break;
        // The default case covers the number types: signed, unsigned and float.
        default: inner = "Number(" + dump_compact(*locale) + ")"; break;
    }
    return "Some(" + inner + ")";
}

Status check_self_test_paths(const SelfTestInputs& inputs, const fs::path& jarPath, const fs::path& javaBin,
                             const fs::path& pdfiumDir) {
    const std::pair<const char*, const fs::path*> named[] = {
        {"jar_path", &jarPath}, {"java_bin", &javaBin}, {"pdfium_dir", &pdfiumDir}};
    for (const auto& [name, path] : named) {
        std::string text = path_to_string(*path);
        // The C++ literal is the four characters backslash, backslash, question mark, backslash.
        // This check runs in both modes, before strictness is looked at.
        if (text.size() >= 4 && text.compare(0, 4, "\\\\?\\") == 0) {
            return err(std::string(name) + " still carries Windows verbatim prefix: " + text);
        }
    }
    // Outside strict mode, the prefix checks are the only path checks.
    if (!inputs.strictPackaged) return ok_status();
    if (!inputs.resourceDir) {
        return err("The program's resource folder (<program folder>/../lib/tarvik) is missing in "
                   "--strict-packaged mode");
    }
    const fs::path& dir = *inputs.resourceDir;
    const std::string dirText = path_to_string(dir);
    if (!path_inside(jarPath, dir)) {
        return err("Packaged self-test resolved JAR outside resource_dir (jar=" + path_to_string(jarPath) +
                   ", resource_dir=" + dirText + ")");
    }
    // The Java binary must also pass the file test; the jar and PDFium are checked only for where
    // they are.
    if (!path_inside(javaBin, dir) || !passes_file_test(javaBin)) {
        return err("Packaged self-test did not resolve bundled JRE inside resource_dir (java=" +
                   path_to_string(javaBin) + ", resource_dir=" + dirText + ")");
    }
    if (!path_inside(pdfiumDir, dir)) {
        return err("Packaged self-test resolved PDFium outside resource_dir (pdfium=" + path_to_string(pdfiumDir) +
                   ", resource_dir=" + dirText + ")");
    }
    return ok_status();
}

Status check_self_test_ping(const json& ping) {
    const json* engine = ping.is_object() && ping.contains("engine") ? &ping["engine"] : nullptr;
    if (!engine || *engine != json("tarvik-engine")) return err("Unexpected ping response: " + dump_compact(ping));
    // This line is reached only when ping is an object holding the right engine, so contains and
    // operator[] read an object here.
    const json* locale = ping.contains("locale") ? &ping["locale"] : nullptr;
    if (!locale || *locale != json("en-US")) {
        return err("Bundled JVM locale not pinned to en-US (got " + locale_debug_text(locale) +
                   "; required to prevent veraPDF locale bugs)");
    }
    return ok_status();
}

Result<json> run_self_test_steps(EngineBridge& bridge, const fs::path& sample, SnapshotStore& store,
                                 const PdfiumRenderer& renderer, const SelfTestInputs& inputs,
                                 const fs::path& javaBin, const json& ping,
                                 std::chrono::steady_clock::time_point started, const SelfTestOcrFn& ocr) {
    const std::string sampleText = path_to_string(sample);
    if (auto made = send_engine_request(bridge, "createSamplePdf", json{{"outputPath", sampleText}}); !made) {
        return err(made.error());
    }
    auto workingCopy = store.open_snapshot(sample);
    if (!workingCopy) return err(workingCopy.error());

    auto analysis = send_engine_request(bridge, "analyze", json{{"flavour", "ua1"}, {"path", sampleText}});
    if (!analysis) return err(analysis.error());
    const std::uint64_t pageCount = count_of(*analysis, "inspection", "pageCount");
    const std::uint64_t failedChecks = count_of(*analysis, "validation", "failedChecks");
    // The sample is expected to fail some checks, so zero failed checks fails the test just as
    // zero pages does. A missing or non-integer count reads as 0 and fails the same way.
    if (pageCount == 0 || failedChecks == 0) {
        return err("Unexpected analyze output: pageCount=" + std::to_string(pageCount) +
                   ", failedChecks=" + std::to_string(failedChecks));
    }

    auto page = render_page_png(renderer, sample, 1, 960);
    if (!page) return err(page.error());
    // 22 and 23 are the lengths of "data:image/png;base64," and "data:image/jpeg;base64,", so the
    // length tests are met by any URL carrying the prefix.
    if (page->width != 960 || page->height < 500 || page->dataUrl.size() < 22 ||
        !starts_with(page->dataUrl, "data:image/png;base64,")) {
        return err("Unexpected PDFium render output: " + std::to_string(page->width) + "x" +
                   std::to_string(page->height) + " (data_url_len=" + std::to_string(page->dataUrl.size()) + ")");
    }

    auto thumbs = render_thumbnail_batch(renderer, sample, {1}, 180);
    if (!thumbs) return err(thumbs.error());
    if (thumbs->size() != 1 || (*thumbs)[0].dataUrl.size() < 23 ||
        !starts_with((*thumbs)[0].dataUrl, "data:image/jpeg;base64,")) {
        return err("Unexpected PDFium thumbnail batch output: count=" + std::to_string(thumbs->size()));
    }

    // OCR reads the store's working copy, not the sample file itself.
    auto text = ocr(renderer, *workingCopy);
    if (!text) return err(text.error());
    if (text->totalLines < 5) {
        return err("Offline OCR returned too few lines: " + std::to_string(text->totalLines) +
                   " (engine=" + text->engine + ")");
    }

    // `started` is taken before the jar is located, so elapsedMs covers everything from locating
    // to OCR.
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // nlohmann::json keeps object keys in a std::map, so the report's keys come out sorted
    // whatever order they are written in here.
    json report = {
        {"analyze", {{"failedChecks", failedChecks}, {"pageCount", pageCount}}},
        {"arch", build_arch()},
        {"elapsedMs", static_cast<std::uint64_t>(elapsed.count())},
        {"jarPath", path_to_string(bridge.jar_path())},
        {"javaBin", path_to_string(javaBin)},
        {"ocr", {{"detectedLanguage", text->detectedLanguage}, {"engine", text->engine}, {"totalLines", text->totalLines}}},
        {"ok", true},
        {"os", build_os()},
        {"pdfiumDir", path_to_string(renderer.pdfium_dir())},
        {"ping", ping},
        {"rawResourceDir", optional_path_json(inputs.rawResourceDir)},
        {"render", {{"height", page->height}, {"width", 960}}},
        {"resourceDir", optional_path_json(inputs.resourceDir)},
        {"strictPackaged", inputs.strictPackaged},
        {"version", kAppVersion},
    };
    return report;
}

json self_test_failure_report(const SelfTestInputs& inputs, const std::string& error) {
    // The failure form adds both resource folders, each as a path or null, to what
    // build_failure_report gives.
    json report = build_failure_report(error, inputs.strictPackaged);
    report["rawResourceDir"] = optional_path_json(inputs.rawResourceDir);
    report["resourceDir"] = optional_path_json(inputs.resourceDir);
    return report;
}

SelfTestOutcome run_self_test_checks(const SelfTestInputs& inputs, const SelfTestOcrFn& ocr) {
    const auto started = std::chrono::steady_clock::now();
    auto failed = [&](const std::string& text) {
        return SelfTestOutcome{false, self_test_failure_report(inputs, text), text};
    };

    auto jar = locate_engine_jar(inputs.resourceDir);
    // Early failures return before anything that needs disposing has been built.
    if (!jar) return failed(jar.error());
    auto pdfium = locate_pdfium_dir(inputs.resourceDir);
    if (!pdfium) return failed(pdfium.error());

    // The working objects live in this scope: leaving it disposes of them, in
    // the reverse order of building (store and its session folder, renderer,
    // then the bridge with its engine process).
    std::shared_ptr<EngineBridge> bridge = new_engine_bridge(*jar);
    const fs::path javaBin = locate_java(*bridge);
    PdfiumRendererPtr renderer = new_pdfium_renderer(strip_verbatim_prefix(*pdfium));
    auto store = create_snapshot_store();
    // On this return, the renderer and the bridge are released as the scope ends.
    if (!store) return failed(store.error());

    // The checks run in a lambda so that every return, early or not, passes through the disposal
    // below.
    Result<json> result = [&]() -> Result<json> {
        if (Status s = check_self_test_paths(inputs, bridge->jar_path(), javaBin, renderer->pdfium_dir()); !s) {
            return err(s.error());
        }
        auto ping = send_engine_request(*bridge, "ping", json::object());
        if (!ping) return err(ping.error());
        if (Status s = check_self_test_ping(*ping); !s) return err(s.error());

        auto tmp = system_temp_dir();
        if (!tmp) return err(self_test_dir_error(tmp.error()));
        auto folder = create_self_test_folder(*tmp);
        if (!folder) return err(folder.error());
        auto steps = run_self_test_steps(*bridge, folder->sample, *store, *renderer, inputs, javaBin, *ping, started, ocr);
        // The folder is removed before the steps' result is returned, whether they passed or
        // failed. When creating it fails, create_self_test_folder has left nothing behind.
        folder->folder.remove();
        return steps;
    }();

    // Disposal happens explicitly, before the outcome is built: the store first, then the
    // renderer, then the bridge and its engine process.
    dispose_snapshot_store(*store);
    renderer.reset();
    bridge.reset();
    if (!result) return failed(result.error());
    return SelfTestOutcome{true, std::move(*result), ""};
}

Result<SelfTestOcr> ocr_first_page(const PdfiumRenderer& renderer, const fs::path& workingCopy) {
    // Asks for page 1 only, with std::nullopt as the language hint.
    auto result = ocr_document_pages(renderer, workingCopy, {1}, std::nullopt);
    if (!result) return err(result.error());
    return SelfTestOcr{result->engine, result->detectedLanguage, result->totalLines};
}

int report_self_test(const SelfTestInputs& inputs, const SelfTestOutcome& outcome, std::ostream& out,
                     std::ostream& errStream) {
    if (inputs.selfTestReport) {
        // A report that cannot be written is lost; the result line still tells.
        (void)write_file_atomically(*inputs.selfTestReport, dump_pretty(outcome.report));
    }
    if (outcome.ok) {
        out << "TARVIK_SELF_TEST_PASS " << dump_compact(outcome.report) << '\n';
        // Each stream is flushed here, because run_self_test ends with std::_Exit, which runs no
        // flushing of its own.
        out.flush();
        return 0;
    }
    errStream << "TARVIK_SELF_TEST_FAIL: " << outcome.error << '\n';
    errStream.flush();
    return 1;
}

void run_self_test(const SelfTestInputs& inputs) {
    SelfTestOutcome outcome = run_self_test_checks(inputs, ocr_first_page);
    int code = report_self_test(inputs, outcome, std::cout, std::cerr);
    // std::_Exit does not flush C stdio buffers, so stdout and stderr are flushed by hand just
    // before it.
    std::fflush(stdout);
    std::fflush(stderr);
    // std::_Exit runs no atexit handlers and no static destructors.
    std::_Exit(code);
}

Status start_self_test_thread(SelfTestInputs inputs) {
    try {
        // The inputs move into the thread, and detaching lets the caller return at once. The
        // thread never comes back, since run_self_test ends the process. std::thread throws
        // std::system_error when no thread can be started.
        std::thread([inputs = std::move(inputs)] { run_self_test(inputs); }).detach();
    } catch (const std::system_error& e) {
        return err(std::string("Failed to start the self-test thread: ") + e.what());
    }
    return ok_status();
}

}  // namespace tarvik
