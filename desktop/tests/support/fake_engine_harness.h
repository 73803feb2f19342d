// Drives desktop/tests/fakes/fake_engine.py from C++ tests: writes a
// scenario into a private folder, points TARVIK_JAVA_BIN at the fake for the
// object's lifetime and reads back the request and start logs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "engine/engine_bridge.h"
#include "support/test_paths.h"

namespace tarvik::test {

class FakeEngine {
public:
    // The built-in scenario: "ping" answers, every other method fails.
    FakeEngine();
    explicit FakeEngine(const nlohmann::json& scenario);
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    // Writes the scenario (requestLog and startLog filled in) and clears the
    // counters of earlier processes.
    void set_scenario(nlohmann::json scenario);
    // The scenario file: pass it as the bridge's jar path.
    const std::filesystem::path& scenario_path() const { return scenario_; }
    std::shared_ptr<EngineBridge> new_bridge() const;

    // Every request line the fake processes received, line feed included.
    std::vector<std::string> request_lines() const;
    // The "id" of every request received.
    std::vector<std::string> request_ids() const;
    // One record per process start: {"pid","argv","lcAll","cwd","start"}.
    std::vector<nlohmann::json> starts() const;

    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path file(const std::string& name) const { return dir_.path() / name; }

private:
    TempDir dir_;
    ScopedEnv java_;
    ScopedEnv scenarioEnv_;
    ScopedEnv logEnv_;
    ScopedEnv startsEnv_;
    ScopedEnv stateEnv_;
    std::filesystem::path scenario_;
};

// Polls cond every 10 ms until it holds or limit has passed. The limit is
// generous: what is waited for does happen, only late on a busy machine.
bool wait_until(const std::function<bool()>& cond,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

// True when the process no longer runs (gone, or a zombie not yet reaped).
bool process_ended(pid_t pid);

// Kills pid with SIGKILL and waits (up to 10 s) until it has ended.
bool kill_and_wait_ended(pid_t pid);

}  // namespace tarvik::test
