#include "workspace_harness.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace tarvik::test {

namespace {
const std::string kFakeEngine = fake_engine().string();
}

Workspace::Workspace(const json& methods, const fs::path& pdfiumDir)
    : java_("TARVIK_JAVA_BIN", kFakeEngine),
      scenarioEnv_("TARVIK_FAKE_SCENARIO", nullptr),
      logEnv_("TARVIK_FAKE_LOG", nullptr) {
    json all = {{"analyze", {{"echo", true}}},
                {"ping", {{"result", {{"engine", "fake"}}}}},
                {"*", {{"copy", true}, {"result", json::object()}}}};
    for (auto it = methods.begin(); it != methods.end(); ++it) all[it.key()] = it.value();
    json scenario = {{"requestLog", (dir_.path() / "requests.log").string()}, {"methods", all}};
    fs::path scenarioPath = dir_.path() / "scenario.json";
    std::ofstream(scenarioPath, std::ios::binary) << scenario.dump();
    fs::create_directory(dir_.path() / "tmp");
    auto store = create_snapshot_store_in(dir_.path() / "tmp");
    if (!store) throw std::runtime_error(store.error());
    state_ = std::make_shared<AppState>(std::move(*store), new_engine_bridge(scenarioPath),
                                        new_pdfium_renderer(pdfiumDir), nullptr);
}

Workspace::~Workspace() {
    dispose_app_state(*state_);
    state_.reset();
}

fs::path Workspace::fixture(const std::string& name) {
    fs::path dest = dir_.path() / name;
    if (!fs::exists(dest)) {
        fs::copy_file(tests_dir() / "fixtures" / "workspace" / name, dest);
    }
    return dest;
}

Result<nlohmann::ordered_json> Workspace::call(const std::string& name, const json& args) {
    const CommandEntry* entry = find_command(name);
    if (!entry) return err(command_not_found_text(name));
    CommandPayload payload;
    payload.args = args;
    return run_command(*entry, payload, *state_, {});
}

std::vector<std::string> Workspace::request_lines() const {
    std::ifstream in(dir_.path() / "requests.log", std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<json> Workspace::requests() const {
    std::vector<json> out;
    for (const auto& l : request_lines()) out.push_back(json::parse(l));
    return out;
}

bool wait_for_file(const fs::path& p) {
    for (int i = 0; i < 2000; ++i) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void touch(const fs::path& p) { std::ofstream(p) << ""; }

}  // namespace tarvik::test
