/*
 * Runs the fake engine for tests. The constructor sets the environment through ScopedEnv members
 * and writes a default scenario. set_scenario rewrites the scenario file with log paths inside the
 * object's private folder, so that request_lines, request_ids and starts read back what the fake
 * processes logged. wait_until polls a condition, and process_ended reads a process's state from
 * /proc.
 */
#include "support/fake_engine_harness.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>

namespace tarvik::test {

namespace fs = std::filesystem;

namespace {
// Computed once, when the program starts, and shared by every FakeEngine.
const std::string kFake = fake_engine().string();
}  // namespace

FakeEngine::FakeEngine()
    : java_("TARVIK_JAVA_BIN", kFake),
      scenarioEnv_("TARVIK_FAKE_SCENARIO", nullptr),
      logEnv_("TARVIK_FAKE_LOG", nullptr),
      startsEnv_("TARVIK_FAKE_STARTS", nullptr),
      stateEnv_("TARVIK_FAKE_STATE", nullptr) {
    // Only "ping" gets a result here; a later set_scenario call replaces the whole scenario.
    set_scenario(nlohmann::json{
        {"methods",
         {{"ping",
           {{"result",
             {{"engine", "fake-engine"}, {"verapdf", nullptr}, {"rules", "fake rules"},
              {"pdfbox", "fake"}, {"locale", "en-US"}}}}}}}});
}

FakeEngine::FakeEngine(const nlohmann::json& scenario) : FakeEngine() { set_scenario(scenario); }

void FakeEngine::set_scenario(nlohmann::json scenario) {
    scenario_ = dir_.path() / "scenario.json";
    // Overwrites any log paths the caller gave, so the readers below always find the logs in this
    // object's folder.
    scenario["requestLog"] = (dir_.path() / "requests.log").string();
    scenario["startLog"] = (dir_.path() / "starts.log").string();
    std::error_code ec;
    // Clears the state left by earlier processes; the error_code keeps a missing file from
    // throwing.
    fs::remove(dir_.path() / "scenario.json.state", ec);
    std::ofstream(scenario_, std::ios::binary | std::ios::trunc) << scenario.dump();
}

std::shared_ptr<EngineBridge> FakeEngine::new_bridge() const { return new_engine_bridge(scenario_); }

std::vector<std::string> FakeEngine::request_lines() const {
    std::vector<std::string> lines;
    const std::string all = read_file(dir_.path() / "requests.log");
    std::size_t start = 0;
    // Each piece keeps its line feed, and a last line without one is kept as it stands: "a\nb"
    // gives "a\n" and "b".
    while (start < all.size()) {
        std::size_t lf = all.find('\n', start);
        std::size_t end = lf == std::string::npos ? all.size() : lf + 1;
        lines.push_back(all.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::vector<std::string> FakeEngine::request_ids() const {
    std::vector<std::string> ids;
    for (const auto& line : request_lines()) {
        // Parsing without exceptions: a line that is not an object with a string id yields "?".
        auto j = nlohmann::json::parse(line, nullptr, false);
        ids.push_back(j.is_object() && j.contains("id") && j["id"].is_string()
                          ? j["id"].get<std::string>()
                          : std::string("?"));
    }
    return ids;
}

std::vector<nlohmann::json> FakeEngine::starts() const {
    std::vector<nlohmann::json> out;
    std::istringstream in(read_file(dir_.path() / "starts.log"));
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines are skipped; a malformed line throws.
        if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
}

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        // The condition is tried at least once, even with a zero limit.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (comm) S ...": the state follows the last ')'.
    auto close = content.rfind(')');
    // The name field may hold ')', so the last one is used; the state letter comes after the space
    // that follows it.
    if (close == std::string::npos || close + 2 >= content.size()) return true;
    char state = content[close + 2];
    return state == 'Z' || state == 'X';
}

bool kill_and_wait_ended(pid_t pid) {
    ::kill(pid, SIGKILL);
    return wait_until([pid] { return process_ended(pid); });
}

}  // namespace tarvik::test
