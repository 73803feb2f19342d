// One round trip through the real engine jar, started by the bridge with the
// real Java launcher.
#include <gtest/gtest.h>

#include "engine/engine_bridge.h"
#include "support/test_paths.h"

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

}  // namespace
}  // namespace tarvik
