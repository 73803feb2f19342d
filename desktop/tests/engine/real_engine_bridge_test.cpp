// One round trip through the real engine jar, started by the bridge with the
// real Java launcher.
#include <signal.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/engine_bridge.h"
#include "support/test_paths.h"
#include "workspace/document_context.h"
#include "workspace/document_session.h"

namespace tarvik {
namespace {

using nlohmann::json;

TEST(RealEngineBridge, PingAndUnknownMethodOnOneEngineProcess) {
    test::ScopedEnv java("TARVIK_JAVA_BIN", nullptr);
    const auto jar = test::built_jar();
    ASSERT_TRUE(passes_file_test(jar)) << "engine jar not built: " << jar;

    auto bridge = new_engine_bridge(jar);
    auto ping = send_engine_request(*bridge, "ping", json::object());
    ASSERT_TRUE(ping.ok()) << ping.error();
    ASSERT_TRUE(ping->is_object()) << ping->dump();
    EXPECT_EQ((*ping)["engine"], "tarvik-engine");
    EXPECT_EQ((*ping)["locale"], "en-US");  // from -Duser.language/-Duser.country
    auto pid = bridge->worker_pid();
    ASSERT_TRUE(pid);

    auto unknown = send_engine_request(*bridge, "noSuchMethod", json::object());
    ASSERT_FALSE(unknown.ok());
    EXPECT_NE(unknown.error().find("noSuchMethod"), std::string::npos) << unknown.error();

    // The engine answered both without being restarted.
    EXPECT_EQ(bridge->worker_pid(), pid);
    EXPECT_EQ(bridge->next_request_id(), 3u);
}

TEST(RealEngineBridge, TheJvmsOwnOutputNeverReachesTheReplyStream) {
    test::ScopedEnv java("TARVIK_JAVA_BIN", nullptr);
    // Unified logging prints on standard output by default: with these
    // options (as a user may have them, or as the warnings the JVM prints
    // under an address-space limit) the first reply used to be
    // "[0.005s][info][gc] Using G1" instead of JSON.
    test::ScopedEnv options("JAVA_TOOL_OPTIONS", std::string("-Xlog:gc*=info -Xlog:os=warning"));
    auto bridge = new_engine_bridge(test::built_jar());
    auto ping = send_engine_request(*bridge, "ping", json::object());
    ASSERT_TRUE(ping.ok()) << ping.error();
    EXPECT_EQ((*ping)["engine"], "tarvik-engine");
}

// Whether the engine's standard input holds bytes it has not read yet.
bool request_waiting(pid_t engine) {
    const int fd = ::open(("/proc/" + std::to_string(engine) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int bytes = 0;
    const bool waiting = ::ioctl(fd, FIONREAD, &bytes) == 0 && bytes > 0;
    ::close(fd);
    return waiting;
}

// Whether every thread of the process has stopped (SIGSTOP reaches the
// threads one by one after kill() returns).
bool all_threads_stopped(pid_t pid) {
    std::error_code ec;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) return false;
        const char state = line[close + 2];
        if (state != 'T' && state != 't') return false;
        any = true;
    }
    return any && !ec;
}

// Kills the process when the test leaves early, so that a request waiting on
// it ends instead of holding the test forever.
struct KillOnExit {
    pid_t pid;
    bool armed = true;
    ~KillOnExit() {
        if (armed) ::kill(pid, SIGKILL);
    }
};

TEST(RealEngineBridge, KilledDuringOpenDocumentTheErrorCarriesNoJvmLine) {
    test::ScopedEnv java("TARVIK_JAVA_BIN", nullptr);
    // Without options of the user's and with them: the JVM announces such
    // options on standard error at every start.
    for (const char* userOptions : {static_cast<const char*>(nullptr), "-Dtarvik.test=1"}) {
        SCOPED_TRACE(userOptions ? userOptions : "no JAVA_TOOL_OPTIONS");
        const std::string value = userOptions ? userOptions : "";
        test::ScopedEnv options("JAVA_TOOL_OPTIONS", userOptions ? &value : nullptr);
        test::TempDir dir;
        auto store = create_snapshot_store_in(dir.path());
        ASSERT_TRUE(store.ok()) << store.error();
        DocumentContext ctx(std::move(*store), new_engine_bridge(test::built_jar()),
                            new_pdfium_renderer("/nonexistent/pdfium"));
        ASSERT_TRUE(send_engine_request(*ctx.engine, "ping", json::object()).ok());
        const pid_t engine = ctx.engine->worker_pid().value();

        // Stopped, the engine takes the request into its pipe without
        // answering; killed then, it ends in the middle of the request.
        ASSERT_EQ(::kill(engine, SIGSTOP), 0);
        const auto stopping = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!all_threads_stopped(engine) && std::chrono::steady_clock::now() < stopping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(all_threads_stopped(engine));
        auto opened = std::async(std::launch::async, [&] {
            return open_document(ctx, (test::tests_dir() / "fixtures/oracle/blank.pdf").string(), "ua1");
        });
        KillOnExit guard{engine};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!request_waiting(engine) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(request_waiting(engine));
        guard.armed = false;
        ASSERT_EQ(::kill(engine, SIGKILL), 0);
        auto r = opened.get();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "tarvik-engine worker exited unexpectedly");
        dispose_snapshot_store(ctx.snapshots);
    }
}

}  // namespace
}  // namespace tarvik
