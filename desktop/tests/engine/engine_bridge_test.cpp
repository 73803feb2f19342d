// The engine bridge against the scriptable fake engine: request lines, reply
// handling, every failure path, restarts, the stderr tail and concurrency.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/engine_bridge.h"
#include "support/fake_engine_harness.h"
#include "support/test_paths.h"

// environ is the POSIX process environment; the spawn calls below pass it on, so the helper
// inherits TARVIK_BRIDGE_HELPER_DIR and the sleeper inherits this test's variables.
extern char** environ;

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeEngine;

// ---------------------------------------------------------------------------
// The request line

TEST(EngineRequestLine, CompactSortedUtf8WithLaunchArgumentsAndLocale) {
    // LC_ALL is set to a locale that is not UTF-8, so the lcAll check below shows that the bridge
    // replaces it for the engine rather than passing the test's value on.
    test::ScopedEnv locale("LC_ALL", std::string("POSIX"));
    // The scenario gives "echo" an echo action, so the reply carries the sent params back under
    // "params" for the comparison below.
    FakeEngine fake(json{{"methods", {{"echo", {{"echo", true}}}}}});
    auto bridge = fake.new_bridge();

    // The keys are out of order at two depths, and the values include non-ASCII text, a float and
    // a null. The recorded line can then show sorting at every level, compact separators and UTF-8
    // written as is rather than escaped.
    json params = {{"z", 1}, {"a", "Grüße ✓"}, {"m", {{"b", 2.5}, {"a", json::array({1, nullptr})}}}};
    auto r = send_engine_request(*bridge, "echo", params);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["params"], params);

    // request_lines() holds the raw lines the fake read, newline included, so the comparison
    // checks exact bytes: the id as the string "1", sorted keys and no spaces.
    ASSERT_EQ(fake.request_lines().size(), 1u);
    EXPECT_EQ(fake.request_lines()[0],
              "{\"id\":\"1\",\"method\":\"echo\",\"params\":{\"a\":\"Grüße ✓\",\"m\":{\"a\":[1,null],"
              "\"b\":2.5},\"z\":1}}\n");

    // starts() has one entry for each engine process the fake saw launched. A single entry shows
    // that the first request started the engine, since making the bridge started nothing.
    auto starts = fake.starts();
    ASSERT_EQ(starts.size(), 1u);
    // No .jsa file lies beside the jar here, so no SharedArchiveFile option appears. Compare with
    // the next test.
    EXPECT_EQ(starts[0]["argv"],
              json::array({"-Xmx768m", "-Djava.awt.headless=true", "-Dfile.encoding=UTF-8",
                           "-Dstdout.encoding=UTF-8", "-Dstdin.encoding=UTF-8", "-Duser.language=en",
                           "-Duser.country=US", "-XX:+DisplayVMOutputToStderr", "-Xlog:disable",
                           "-Xlog:all=warning:stderr", "-jar", fake.scenario_path().string(), "--daemon"}));
    // The engine sees C.UTF-8 even though the test's own LC_ALL is POSIX.
    EXPECT_EQ(starts[0]["lcAll"], "C.UTF-8");
    // The engine runs in the test's working directory.
    EXPECT_EQ(starts[0]["cwd"], fs::current_path().string());
}

// engine_environment reads a null-terminated array of "NAME=value" pointers shaped like environ
// and returns the list the engine is given.
TEST(EngineEnvironment, UtfLocaleAndNothingElseChanged) {
    // The expected lists are compared as whole vectors, so order matters too: an existing LC_ALL
    // is replaced in place, a missing one is appended last, and an empty environment yields only
    // LC_ALL=C.UTF-8.
    struct Case {
        std::vector<std::string> inherited;
        std::vector<std::string> expected;
    };
    // The JVM's own options are launcher arguments: a user's JAVA_TOOL_OPTIONS
    // pass unchanged (the arguments win over them), and none are added.
    const Case cases[] = {
        {{"PATH=/bin", "LC_ALL=POSIX"}, {"PATH=/bin", "LC_ALL=C.UTF-8"}},
        {{"JAVA_TOOL_OPTIONS=-Xlog:gc -Dx=1", "HOME=/h"}, {"JAVA_TOOL_OPTIONS=-Xlog:gc -Dx=1", "HOME=/h", "LC_ALL=C.UTF-8"}},
        {{}, {"LC_ALL=C.UTF-8"}},
    };
    for (const auto& c : cases) {
        std::vector<char*> env;
        // store owns mutable copies, so data() yields the char* the array needs; store must
        // outlive the call below.
        std::vector<std::string> store = c.inherited;
        for (auto& e : store) env.push_back(e.data());
        // The null pointer ends the array, as in environ; without it the reader would run past the
        // end.
        env.push_back(nullptr);
        EXPECT_EQ(engine_environment(env.data()), c.expected);
    }
}

TEST(EngineRequestLine, ClassDataArchiveBesideTheJarIsPassedOn) {
    FakeEngine fake(json{{"methods", {{"echo", {{"echo", true}}}}}});
    // The archive is the scenario file's path with its extension changed to .jsa, so it sits
    // beside the jar with the same stem.
    fs::path archive = fake.scenario_path();
    archive.replace_extension(".jsa");
    { std::ofstream(archive) << "archive"; }
    // The archive exists before the first request starts the engine.
    auto bridge = fake.new_bridge();
    ASSERT_TRUE(send_engine_request(*bridge, "echo", json::object()).ok());
    auto starts = fake.starts();
    ASSERT_EQ(starts.size(), 1u);
    // With the archive present, -XX:SharedArchiveFile and -Xlog:cds*=off are inserted after the
    // logging options and before -jar. The rest of the argument list matches the previous test.
    EXPECT_EQ(starts[0]["argv"],
              json::array({"-Xmx768m", "-Djava.awt.headless=true", "-Dfile.encoding=UTF-8",
                           "-Dstdout.encoding=UTF-8", "-Dstdin.encoding=UTF-8", "-Duser.language=en",
                           "-Duser.country=US", "-XX:+DisplayVMOutputToStderr", "-Xlog:disable",
                           "-Xlog:all=warning:stderr", "-XX:SharedArchiveFile=" + archive.string(), "-Xlog:cds*=off",
                           "-jar", fake.scenario_path().string(), "--daemon"}));
    fs::remove(archive);
}

TEST(EngineRequestLine, InvalidUtf8InParamsTravelsAsReplacementCharacter) {
    FakeEngine fake(json{{"methods", {{"echo", {{"echo", true}}}}}});
    auto bridge = fake.new_bridge();
    // The byte 0xFF can never appear in UTF-8.
    auto r = send_engine_request(*bridge, "echo", json{{"path", std::string("/tmp/a\xff.pdf")}});
    ASSERT_TRUE(r.ok()) << r.error();
    // The echo holds the three-byte UTF-8 replacement character where 0xFF was. The bad byte is
    // replaced when the line is written; the request does not fail.
    EXPECT_EQ((*r)["params"]["path"], "/tmp/a\xEF\xBF\xBD.pdf");
    // The bridge is still usable afterwards.
    EXPECT_TRUE(send_engine_request(*bridge, "echo", json::object()).ok());
}

// ---------------------------------------------------------------------------
// Replies: one scripted reply per case, what the caller gets, and whether
// the engine process is still in the slot afterwards.

enum class After { Stays, Empty };

// One row of the reply table. If errorSuffix is empty, the error must equal errorPrefix exactly.
// Otherwise the error must start with the prefix and end with the suffix, and the parser's message
// between them is left free.
struct ReplyCase {
    // Becomes the test's name through the generator at the end of the table, so it must be a
    // unique identifier.
    const char* name;
    json action;  // the fake's action for the request
    // Set when success is expected; nullopt means an error is expected.
    std::optional<json> value;
    std::string errorPrefix;  // the whole error text unless errorSuffix is set
    std::string errorSuffix;
    // Whether the engine process is still held in the bridge's slot after the reply.
    After after;
    // The result's text as send_engine_request_text passes it on, when the
    // case says what it is.
    const char* text = nullptr;
};

// Each ReplyCase runs as its own test, named Table/EngineReply.YieldsExpectedOutcome/<name>.
class EngineReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(EngineReply, YieldsExpectedOutcome) {
    const ReplyCase& c = GetParam();
    FakeEngine fake(json{{"methods", {{"m", c.action}}}});
    auto bridge = fake.new_bridge();

    auto r = send_engine_request(*bridge, "m", json::object());
    if (c.value) {
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, *c.value);
    } else {
        // On an unexpected success, the message shows the value that came back.
        ASSERT_FALSE(r.ok()) << r->dump();
        if (c.errorSuffix.empty()) {
            EXPECT_EQ(r.error(), c.errorPrefix);
        } else {
            // rfind(prefix, 0) == 0 tests whether the string starts with prefix.
            EXPECT_EQ(r.error().rfind(c.errorPrefix, 0), 0u) << r.error();
            // This guard keeps the substr below from taking a start position past the end when the
            // error is shorter than prefix plus suffix.
            ASSERT_GE(r.error().size(), c.errorPrefix.size() + c.errorSuffix.size()) << r.error();
            EXPECT_EQ(r.error().substr(r.error().size() - c.errorSuffix.size()), c.errorSuffix)
                << r.error();
        }
    }

    auto starts = fake.starts();
    ASSERT_EQ(starts.size(), 1u);
    // Even after a parse failure such as NotJson or DiesMidLine, the slot still holds the started
    // process. Only an exit with no reply at all empties it.
    if (c.after == After::Stays) {
        EXPECT_EQ(bridge->worker_pid(), std::optional<pid_t>(starts[0]["pid"].get<pid_t>()));
    } else {
        EXPECT_EQ(bridge->worker_pid(), std::nullopt);
    }
    // Every request uses one id whatever its outcome, so the next one is 2.
    EXPECT_EQ(bridge->next_request_id(), 2u);

    // The same reply as text: the same value or the same error text. A fresh
    // engine answers it (this one may have ended after its reply).
    FakeEngine again(json{{"methods", {{"m", c.action}}}});
    // A second fake runs the same action, because the first engine may have exited after its
    // reply.
    auto textBridge = again.new_bridge();
    // The text variant returns the result unparsed: parse() gives the JSON value and text() gives
    // the engine's own text.
    auto t = send_engine_request_text(*textBridge, "m", json::object());
    if (c.value) {
        ASSERT_TRUE(t.ok()) << t.error();
        EXPECT_EQ(t->parse(), *c.value);
        // Only some rows say what the text is. ResultPassedOnAsWritten keeps 1.0E-5 and the spaces
        // inside the brackets. LastOfRepeatedMembersCounts yields "2", from the second "result".
        if (c.text) {
            EXPECT_EQ(t->text(), c.text);
        }
    } else {
        ASSERT_FALSE(t.ok()) << t->text();
        // A failure gives the same error text in both forms.
        EXPECT_EQ(t.error(), r.error());
    }
}

// This text is used when a reply parses but has the wrong shape: ok not the boolean true, error
// not a string, a top level that is not an object, or ok false with no error.
const std::string kUnknown = "Unknown tarvik-engine error";
// When the trimmed stderr tail has content, ": " and that tail follow this text.
const std::string kExited = "tarvik-engine worker exited unexpectedly";

// Rows where the engine stays include shapes that are accepted, such as a mismatched id, white
// space, a byte order mark, escaped keys and repeated members. They also include shape errors and
// parse errors; a parse error appends the raw line. Rows that end the engine before a reply empty
// the slot and report its stderr, without the option-variable announcements.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineReply,
    ::testing::Values(
        ReplyCase{"Result", {{"result", {{"a", json::array({1, "é"})}}}}, json{{"a", json::array({1, "é"})}}, "", "", After::Stays},
        ReplyCase{"OkWithoutResultIsNull", {{"reply", {{"ok", true}}}}, json(nullptr), "", "", After::Stays},
        ReplyCase{"ErrorText", {{"error", "page 4 is out of range"}}, std::nullopt, "page 4 is out of range", "", After::Stays},
        ReplyCase{"EmptyErrorText", {{"error", ""}}, std::nullopt, "", "", After::Stays},
        ReplyCase{"OkAsStringTrue", {{"reply", {{"ok", "true"}, {"result", 1}}}}, std::nullopt, kUnknown, "", After::Stays},
        ReplyCase{"OkAsNumber", {{"reply", {{"ok", 1}, {"result", 1}}}}, std::nullopt, kUnknown, "", After::Stays},
        ReplyCase{"ErrorAsObject", {{"error", {{"code", 3}}}}, std::nullopt, kUnknown, "", After::Stays},
        ReplyCase{"NotAnObject", {{"reply", json::array({true})}}, std::nullopt, kUnknown, "", After::Stays},
        ReplyCase{"OkFalseNoError", {{"reply", {{"ok", false}}}}, std::nullopt, kUnknown, "", After::Stays},
        ReplyCase{"IdMismatchAccepted", {{"reply", {{"id", "999"}, {"ok", true}, {"result", 5}}}}, json(5), "", "", After::Stays},
        ReplyCase{"WhiteSpaceAroundReply", {{"raw", "  {\"ok\":true,\"result\":[]} \r\n"}}, json::array(), "", "", After::Stays},
        ReplyCase{"NoLineFeedThenEndOfStream", {{"raw", "{\"ok\":true,\"result\":7}"}, {"exit", 0}}, json(7), "", "", After::Stays},
        ReplyCase{"ResultPassedOnAsWritten", {{"raw", "{\"ok\":true,\"result\":{\"z\":1.0E-5,\"a\":[ 1 ]}}\n"}},
                  json{{"a", {1}}, {"z", 1e-5}}, "", "", After::Stays, "{\"z\":1.0E-5,\"a\":[ 1 ]}"},
        ReplyCase{"LastOfRepeatedMembersCounts", {{"raw", "{\"ok\":false,\"result\":1,\"ok\":true,\"result\":2}\n"}},
                  json(2), "", "", After::Stays, "2"},
        ReplyCase{"EscapedKeysAreReadByTheParser", {{"raw", "{\"o\\u006b\":true,\"result\":[3]}\n"}}, json::array({3}),
                  "", "", After::Stays},
        ReplyCase{"ByteOrderMarkIsReadByTheParser", {{"raw", "\xEF\xBB\xBF{\"ok\":true,\"result\":4}\n"}}, json(4), "", "",
                  After::Stays, "4"},
        ReplyCase{"ErrorTextWithEscapes", {{"raw", "{\"ok\":false,\"error\":\"line \\\"one\\\"\\ntwo\"}\n"}}, std::nullopt,
                  "line \"one\"\ntwo", "", After::Stays},
        ReplyCase{"NumberTooLarge", {{"raw", "{\"ok\":true,\"result\":1e400}\n"}}, std::nullopt,
                  "Invalid JSON from tarvik-engine: number overflow parsing '1e400'", " (raw: {\"ok\":true,\"result\":1e400}\n)",
                  After::Stays},
        ReplyCase{"NotJson", {{"raw", "hello\n"}}, std::nullopt, "Invalid JSON from tarvik-engine: ", " (raw: hello\n)", After::Stays},
        ReplyCase{"DiesMidLine", {{"raw", "{\"ok\":tr"}, {"exit", 3}}, std::nullopt, "Invalid JSON from tarvik-engine: ", " (raw: {\"ok\":tr)", After::Stays},
        ReplyCase{"InvalidUtf8", {{"rawHex", "7b226f6b223a747275652c22726573756c74223a22ff227d0a"}}, std::nullopt,
                  "Failed reading response from tarvik-engine: stream did not contain valid UTF-8", "", After::Stays},
        ReplyCase{"ExitWithoutStderr", {{"exit", 0}}, std::nullopt, kExited, "", After::Empty},
        ReplyCase{"ExitWithStderrTrimmed", {{"stderr", " \n Exception in thread \"main\"\n\tat Engine.run\n\n"}, {"exit", 1}},
                  std::nullopt, kExited + ": Exception in thread \"main\"\n\tat Engine.run", "", After::Empty},
        ReplyCase{"ExitWithBlankStderr", {{"stderr", " \n\t "}, {"exit", 1}}, std::nullopt, kExited, "", After::Empty},
        // The JVM's announcements of option variables are no reason for an end.
        ReplyCase{"ExitWithOptionAnnouncementsOnly",
                  {{"stderr", "Picked up JAVA_TOOL_OPTIONS: -Dx=1\nNOTE: Picked up JDK_JAVA_OPTIONS: -Dy=2\n"}, {"exit", 1}},
                  std::nullopt, kExited, "", After::Empty},
        ReplyCase{"ExitWithAnnouncementAndReason",
                  {{"stderr", "Picked up _JAVA_OPTIONS: -Xmx1g\njava.lang.OutOfMemoryError\n"}, {"exit", 1}},
                  std::nullopt, kExited + ": java.lang.OutOfMemoryError", "", After::Empty}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Request numbers and restarts

TEST(EngineRestart, IdsGrowAcrossRestartAndFailedStartUsesNoId) {
    // ping always answers "pong"; die exits with status 0 and never replies.
    FakeEngine fake(json{{"methods", {{"ping", {{"result", "pong"}}}, {"die", {{"exit", 0}}}}}});
    const fs::path notExecutable = fake.file("not-executable");
    // The script exists but the next line sets mode 0644, so spawning it fails with a permission
    // error (os error 13).
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    ::chmod(notExecutable.c_str(), 0644);

    auto bridge = fake.new_bridge();
    {
        // A launcher that cannot be run: the start fails and uses up no id.
        test::ScopedEnv java("TARVIK_JAVA_BIN", notExecutable.string());
        // TARVIK_JAVA_BIN names the launcher to run; here it names the file that cannot be
        // executed.
        auto r = send_engine_request(*bridge, "ping", json::object());
        ASSERT_FALSE(r.ok());
        // The message names the launcher that failed, then the jar.
        EXPECT_EQ(r.error(), "Failed to spawn tarvik-engine JVM (" + notExecutable.string() + " -jar " +
                                 fake.scenario_path().string() + "): Permission denied (os error 13)");
        // A failed start leaves the counter at 1, so the id is taken only after the engine is
        // running.
        EXPECT_EQ(bridge->next_request_id(), 1u);
        EXPECT_EQ(bridge->worker_pid(), std::nullopt);
    }

    // The following three requests use ids 1, 2 and 3: ping succeeds, die ends the engine, and
    // ping succeeds again on a new one.
    EXPECT_TRUE(send_engine_request(*bridge, "ping", json::object()).ok());
    auto died = send_engine_request(*bridge, "die", json::object());
    ASSERT_FALSE(died.ok());
    EXPECT_EQ(died.error(), kExited);
    EXPECT_EQ(bridge->worker_pid(), std::nullopt);
    auto again = send_engine_request(*bridge, "ping", json::object());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, "pong");

    // Ids keep counting across a restart instead of starting over at 1.
    EXPECT_EQ(fake.request_ids(), (std::vector<std::string>{"1", "2", "3"}));
    // The spawn that failed never ran the fake, so it records two starts, not three.
    EXPECT_EQ(fake.starts().size(), 2u);
    EXPECT_EQ(bridge->next_request_id(), 4u);
}

TEST(EngineRestart, EngineKilledFromOutsideIsReplacedAndTheSameLineWrittenAgain) {
    FakeEngine fake(json{{"methods", {{"ping", {{"result", "pong"}}}}}});
    auto bridge = fake.new_bridge();
    ASSERT_TRUE(send_engine_request(*bridge, "ping", json::object()).ok());
    auto first = bridge->worker_pid();
    ASSERT_TRUE(first);
    // The engine is killed from outside; the bridge still holds its pid and notices only when it
    // writes.
    ASSERT_TRUE(test::kill_and_wait_ended(*first));

    // These params differ from the first request, so the line sent to the new engine can be told
    // apart.
    auto r = send_engine_request(*bridge, "ping", json{{"n", 2}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "pong");

    auto starts = fake.starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(bridge->worker_pid(), std::optional<pid_t>(starts[1]["pid"].get<pid_t>()));
    // The new engine read the line with id 2. The write that failed on the dead engine used no
    // extra id.
    EXPECT_EQ(fake.request_lines(),
              (std::vector<std::string>{"{\"id\":\"1\",\"method\":\"ping\",\"params\":{}}\n",
                                        "{\"id\":\"2\",\"method\":\"ping\",\"params\":{\"n\":2}}\n"}));
    EXPECT_TRUE(test::process_ended(*first));
}

TEST(EngineRestart, DeadWorkerLeftByPartialReplyIsReplacedOnNextRequest) {
    FakeEngine fake(json{{"methods", {{"ping", {{"result", "pong"}}}, {"half", {{"raw", "{\"ok\""}, {"exit", 0}}}}}});
    auto bridge = fake.new_bridge();
    auto half = send_engine_request(*bridge, "half", json::object());
    ASSERT_FALSE(half.ok());
    // A partial reply followed by an exit is reported as a parse error, not as an exit.
    EXPECT_EQ(half.error().rfind("Invalid JSON from tarvik-engine: ", 0), 0u) << half.error();
    auto dead = bridge->worker_pid();
    ASSERT_TRUE(dead);  // the dead engine stays in the slot
    // Once it is fully gone (its stdin closed too) the next write must fail.
    ASSERT_TRUE(test::wait_until([&] { return test::process_ended(*dead); }));

    // Writing to the dead engine fails, so the bridge starts a new one and writes the line again
    // under id 2.
    auto r = send_engine_request(*bridge, "ping", json::object());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(fake.starts().size(), 2u);
    EXPECT_EQ(fake.request_ids(), (std::vector<std::string>{"1", "2"}));
}

TEST(EngineRestart, WriteFailsAndRestartFailsKeepsOldWorkerAndReturnsStartError) {
    FakeEngine fake(json{{"methods", {{"ping", {{"result", "pong"}}}}}});
    auto bridge = fake.new_bridge();
    ASSERT_TRUE(send_engine_request(*bridge, "ping", json::object()).ok());
    auto old = bridge->worker_pid();
    ASSERT_TRUE(old);
    ASSERT_TRUE(test::kill_and_wait_ended(*old));

    // This path does not exist, so it serves both as a missing launcher and as an empty PATH.
    const fs::path missingDir = fake.file("nowhere");
    {
        // With no launcher beside the jar and none named, "java" is run; a
        // PATH without it makes the start fail.
        test::ScopedEnv java("TARVIK_JAVA_BIN", (missingDir / "java").string());
        // With PATH also pointing there, the fallback "java" cannot be found either.
        test::ScopedEnv path("PATH", missingDir.string());
        auto r = send_engine_request(*bridge, "ping", json::object());
        ASSERT_FALSE(r.ok());
        // The message names "java", not the TARVIK_JAVA_BIN path. A named launcher that does not
        // exist is passed over, unlike the existing but unrunnable one named in the first restart
        // test.
        EXPECT_EQ(r.error(), "Failed to spawn tarvik-engine JVM (java -jar " + fake.scenario_path().string() +
                                 "): No such file or directory (os error 2)");
        // A failed restart keeps the old, dead worker in the slot instead of emptying it.
        EXPECT_EQ(bridge->worker_pid(), old);
        EXPECT_EQ(bridge->next_request_id(), 3u);  // the number was taken before the write
    }

    // This request restarts the engine and uses id 3. Id 2 never reached any engine.
    auto r = send_engine_request(*bridge, "ping", json::object());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(fake.request_ids(), (std::vector<std::string>{"1", "3"}));
}

TEST(EngineRestart, WriteFailingTwiceReportsBothErrorsAndKeepsNewWorker) {
    // Every engine exits after 150 ms without reading: a request line larger
    // than the pipe's buffer cannot be written to either of them.
    FakeEngine fake(json{{"onStart", {{"sleepMs", 150}, {"exit", 0}}}});
    auto bridge = fake.new_bridge();
    // The blob is 1 MiB, larger than a pipe's buffer, so the write blocks until the engine exits
    // and then fails with a broken pipe.
    auto r = send_engine_request(*bridge, "big", json{{"blob", std::string(1 << 20, 'x')}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "Failed writing to tarvik-engine (Broken pipe (os error 32); retry: Broken pipe (os error 32))");
    auto starts = fake.starts();
    // The bridge retries only once, so there are exactly two starts, and the second engine is the
    // one left in the slot.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(bridge->worker_pid(), std::optional<pid_t>(starts[1]["pid"].get<pid_t>()));
    // Both attempts share one id.
    EXPECT_EQ(bridge->next_request_id(), 2u);
    EXPECT_TRUE(fake.request_lines().empty());
}

TEST(EngineLock, HolderThatThrowsBreaksTheLockForGood) {
    FakeEngine fake;
    auto bridge = fake.new_bridge();
    // hold_engine_lock_for_test runs the callable while it holds the bridge's lock. A throw from
    // it breaks the lock and leaves the exception to the caller.
    EXPECT_THROW(hold_engine_lock_for_test(*bridge, [] { throw std::runtime_error("holder failed"); }),
                 std::runtime_error);
    // Two attempts show the lock stays broken; no later request clears it.
    for (int i = 0; i < 2; ++i) {
        auto r = send_engine_request(*bridge, "ping", json::object());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Engine mutex poisoned");
    }
    // A broken lock fails the request before any engine start or id.
    EXPECT_TRUE(fake.starts().empty());
    EXPECT_EQ(bridge->next_request_id(), 1u);

    // A holder that returns normally leaves a healthy lock healthy.
    auto healthy = fake.new_bridge();
    // A holder that returns normally leaves the lock usable.
    hold_engine_lock_for_test(*healthy, [] {});
    EXPECT_TRUE(send_engine_request(*healthy, "ping", json::object()).ok());
}

// ---------------------------------------------------------------------------
// The stderr tail

TEST(EngineStderr, LongStackTraceIsCutToLast4096BytesThenEngineRestarts) {
    std::string trace;
    // The lines are ASCII, so cutting at any byte gives valid text; resize trims the trace to
    // exactly 5000 bytes.
    for (int i = 0; trace.size() < 5000; ++i) trace += "\tat frame" + std::to_string(i) + "\n";
    trace.resize(5000);
    FakeEngine fake(json{{"methods", {{"crash", {{"stderr", trace}, {"exit", 1}}}, {"ping", {{"result", 1}}}}}});
    auto bridge = fake.new_bridge();

    auto r = send_engine_request(*bridge, "crash", json::object());
    ASSERT_FALSE(r.ok());
    // Only the last 4096 bytes are kept, starting at byte 904 (5000 − 4096), and then the ends are
    // trimmed.
    const std::string expectedTail = trim_unicode_white_space(trace.substr(5000 - 4096));
    EXPECT_EQ(r.error(), kExited + ": " + expectedTail);

    // After the crash, the next request starts a second engine.
    EXPECT_TRUE(send_engine_request(*bridge, "ping", json::object()).ok());
    EXPECT_EQ(fake.starts().size(), 2u);
}

TEST(EngineStderr, ExitIsReportedEvenWhenAnotherProcessKeepsStderrOpen) {
    FakeEngine fake;
    const std::string pidFile = fake.file("holder.pid").string();
    // stderrHolderS makes the fake leave another process holding its stderr open for 20 seconds.
    // The bridge must report the exit without waiting for end of file on stderr.
    fake.set_scenario(json{{"methods",
                            {{"crash",
                              {{"stderrHolderS", 20}, {"holderPidFile", pidFile}, {"stderr", "fatal: out of memory\n"},
                               {"exit", 1}}}}}});
    auto bridge = fake.new_bridge();
    auto r = send_engine_request(*bridge, "crash", json::object());
    pid_t holder = -1;
    std::ifstream(pidFile) >> holder;
    // The holder is killed before the assertions, because a failing ASSERT returns early and would
    // leave it running.
    if (holder > 0) ::kill(holder, SIGKILL);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kExited + ": fatal: out of memory");
    // As with any exit before a reply, the slot is empty afterwards.
    EXPECT_EQ(bridge->worker_pid(), std::nullopt);
}

struct TailCase {
    const char* name;
    std::vector<std::string> chunks;
    std::string expected;
};

class StderrTailCut : public ::testing::TestWithParam<TailCase> {};

// Chunks are appended in order; whatever the input, the kept text stays within 4096 bytes and is
// valid UTF-8.
TEST_P(StderrTailCut, KeepsAtMost4096BytesAtCharacterBoundary) {
    StderrTail tail;
    for (const auto& c : GetParam().chunks) append_stderr_chunk(tail, c);
    EXPECT_EQ(tail.text, GetParam().expected);
    EXPECT_LE(tail.text.size(), 4096u);
    EXPECT_TRUE(is_valid_utf8(tail.text));
}

const std::string kEuro = "\xE2\x82\xAC";   // 3 bytes
const std::string kFace = "\xF0\x9F\x98\x80";  // 4 bytes
// The UTF-8 bytes of the replacement character U+FFFD.
const std::string kFffd = "\xEF\xBF\xBD";

// Worked cuts: 4094 + 3 = 4097 bytes drops one 'a'. A cut inside a character drops all of that
// character's bytes. 3000 + 2005 = 5005 bytes drops 909 bytes, leaving 2091 'a's. Each chunk is
// decoded on its own, so a character split across two chunks becomes two replacement characters.
INSTANTIATE_TEST_SUITE_P(
    Table, StderrTailCut,
    ::testing::Values(
        TailCase{"CutOnBoundary", {std::string(4094, 'a') + kEuro}, std::string(4093, 'a') + kEuro},
        TailCase{"CutInsideThreeByteChar", {kEuro + std::string(4094, 'a')}, std::string(4094, 'a')},
        TailCase{"CutInsideFourByteChar", {kFace + std::string(4094, 'a')}, std::string(4094, 'a')},
        TailCase{"AcrossChunks", {std::string(3000, 'a'), "x" + kFace + std::string(2000, 'c')},
                 std::string(2091, 'a') + "x" + kFace + std::string(2000, 'c')},
        TailCase{"ExactlyFull", {std::string(4096, 'z')}, std::string(4096, 'z')},
        TailCase{"InvalidBytesReplaced", {"a\xff" "b"}, "a" + kFffd + "b"},
        TailCase{"CharacterSplitBetweenChunks", {"x\xE2\x82", "\xAC" "y"}, "x" + kFffd + kFffd + "y"}),
    [](const ::testing::TestParamInfo<TailCase>& info) { return std::string(info.param.name); });

TEST(EngineStderr, DrainReadsPipeToEndAndClosesIt) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The 904 'h's plus 4095 'm's plus "!" make 5000 bytes, which fit in the pipe's buffer, so the
    // write completes before any reader exists.
    std::string data = std::string(904, 'h') + std::string(4095, 'm') + "!";
    ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    // Closing the write end lets the drain see end of file and return.
    close(fds[1]);
    auto tail = std::make_shared<StderrTail>();
    std::thread drain(drain_engine_stderr, fds[0], tail);
    drain.join();
    // Only the last 4096 bytes remain, so every 'h' is dropped.
    EXPECT_EQ(tail->text, std::string(4095, 'm') + "!");
    // F_GETFD fails on a closed descriptor, which shows the drain owns the read end and closes it.
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);  // closed by the drain
    // The drain thread has released its copy of the shared tail once it returns.
    EXPECT_EQ(tail.use_count(), 1);
}

TEST(EngineStderr, TakeTailTrimsUnicodeWhiteSpaceAndBrokenLockGivesEmpty) {
    StderrTail tail;
    // The escaped sequences are Unicode white space. Those at either end are trimmed, and the one
    // between "failed:" and "reason" is kept.
    append_stderr_chunk(tail, "\xC2\xA0 \t\nfailed:\xE3\x80\x80reason \n\xE3\x80\x80");
    EXPECT_EQ(take_stderr_tail(tail), "failed:\xE3\x80\x80reason");

    StderrTail broken;
    append_stderr_chunk(broken, "before");
    try {
        // The exception thrown while this Guard holds the lock breaks it, as is_broken() shows
        // next.
        PoisonableMutex::Guard g(broken.lock);
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(broken.lock.is_broken());
    append_stderr_chunk(broken, "after");  // dropped
    EXPECT_EQ(broken.text, "before");
    // A broken lock yields an empty tail instead of the text it held before.
    EXPECT_EQ(take_stderr_tail(broken), "");
}

// ---------------------------------------------------------------------------
// Concurrency and disposal

TEST(EngineConcurrency, RequestsFromManyThreadsAreCarriedOneAtATime) {
    // The 5 ms delay on each echo widens the window in which requests could overlap.
    FakeEngine fake(json{{"methods", {{"echo", {{"echo", true}, {"sleepMs", 5}}}}}});
    auto bridge = fake.new_bridge();
    constexpr int kThreads = 4, kEach = 5;
    // Lines larger than the pipe buffer: interleaved writes would garble them.
    const std::string blob(100000, 'q');
    // This is atomic because all threads increment it.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop variable changes while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                json params = {{"thread", t}, {"i", i}, {"blob", blob}};
                auto r = send_engine_request(*bridge, "echo", params);
                // A reply counts only if it echoes this caller's own params, so a swapped reply
                // would not count.
                if (r.ok() && (*r)["params"] == params) ++good;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), kThreads * kEach);

    std::vector<std::string> expectedIds;
    // Twenty requests must carry ids 1 to 20 in the order the fake read them: one counter, with no
    // gaps.
    for (int i = 1; i <= kThreads * kEach; ++i) expectedIds.push_back(std::to_string(i));
    EXPECT_EQ(fake.request_ids(), expectedIds);  // every line whole, ids in order
    // One engine served every thread; nothing was restarted.
    EXPECT_EQ(fake.starts().size(), 1u);
}

TEST(EngineConcurrency, WaitingCallerIsServedAfterTheRequestInFlight) {
    FakeEngine fake;
    // "slow" creates the "arrived" file when its request reaches the engine, then waits for
    // "release" before it replies.
    fake.set_scenario(json{{"methods",
                            {{"slow", {{"touch", fake.file("arrived").string()},
                                       {"waitFor", fake.file("release").string()},
                                       {"result", "slow"}}},
                             {"ping", {{"result", "fast"}}}}}});
    auto bridge = fake.new_bridge();
    // The threads write these and the test reads them only after both joins.
    std::optional<Result<json>> slow, fast;
    std::thread a([&] { slow = send_engine_request(*bridge, "slow", json::object()); });
    // Once "arrived" exists, thread a is inside its request, so b starts while a holds the engine.
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(fake.file("arrived")); }));
    std::atomic<bool> fastDone{false};
    std::thread b([&] {
        fast = send_engine_request(*bridge, "ping", json::object());
        fastDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After 100 ms, b is still waiting.
    EXPECT_FALSE(fastDone.load());  // blocked behind the request in flight
    // Creating "release" lets the slow reply come back; only then does b's ping go through.
    std::ofstream(fake.file("release")) << "";
    a.join();
    b.join();
    ASSERT_TRUE(slow && slow->ok() && fast && fast->ok());
    EXPECT_EQ(**slow, "slow");
    EXPECT_EQ(**fast, "fast");
}

TEST(EngineLifecycle, NewBridgeStartsNothingAndReleasingItStopsTheEngine) {
    FakeEngine fake;
    auto bridge = fake.new_bridge();
    // The bridge's jar path is the scenario file it was made from.
    EXPECT_EQ(bridge->jar_path(), fake.scenario_path());
    EXPECT_EQ(bridge->worker_pid(), std::nullopt);
    EXPECT_EQ(bridge->next_request_id(), 1u);
    EXPECT_TRUE(fake.starts().empty());

    ASSERT_TRUE(send_engine_request(*bridge, "ping", json::object()).ok());
    auto pid = bridge->worker_pid();
    ASSERT_TRUE(pid);
    // Dropping the last owner destroys the bridge, which stops the engine.
    bridge.reset();
    // Killed and reaped: the process id no longer exists.
    EXPECT_EQ(::kill(*pid, 0), -1);
    // ESRCH means no such process. A killed child that was not yet reaped would still have its
    // pid, so this shows the engine was reaped too.
    EXPECT_EQ(errno, ESRCH);
}

// The engine must not outlive the program, also when the program is killed
// and another child it started still runs. The helper below plays that
// program in a child process of this test.
TEST(EngineLifecycle, EngineExitsWhenItsProgramIsKilled) {
    FakeEngine fake;
    // The helper reads this variable to find the fake's directory; without it the helper test
    // skips itself.
    test::ScopedEnv helper("TARVIK_BRIDGE_HELPER_DIR", fake.dir().string());
    // The helper is this same test binary, run again with a filter that selects only the helper
    // test.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=EngineLifecycleHelper.HoldEngineThenWait";
    char* argv[] = {self.data(), filter.data(), nullptr};
    const std::string log = fake.file("helper.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's standard output goes to a log file instead of this test's output.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t helperPid = -1;
    int rc = posix_spawn(&helperPid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(rc, 0);

    const fs::path ready = fake.file("helper-ready");
    // The helper starts the engine and the sleeper before it creates "helper-ready"; this waits up
    // to 60 seconds for it.
    bool isReady = test::wait_until([&] { return fs::exists(ready); }, std::chrono::seconds(60));
    // The starts and the sleeper's pid are read before the helper is killed, and the kill comes
    // before the assertions so the helper cannot linger.
    auto starts = fake.starts();
    pid_t sleeper = -1;
    std::ifstream(fake.file("sleeper-pid")) >> sleeper;
    ::kill(helperPid, SIGKILL);
    ::waitpid(helperPid, nullptr, 0);
    ASSERT_TRUE(isReady);
    ASSERT_EQ(starts.size(), 1u);
    const pid_t engine = starts[0]["pid"].get<pid_t>();

    // SIGKILL runs no destructors in the helper, so the engine must end on its own once the helper
    // is gone, even while the sleeper, its other child, still runs.
    EXPECT_TRUE(test::wait_until([&] { return test::process_ended(engine); }));
    if (sleeper > 0) {
        EXPECT_FALSE(test::process_ended(sleeper));  // the other child still held nothing
        ::kill(sleeper, SIGKILL);
    }
}

TEST(EngineLifecycleHelper, HoldEngineThenWait) {
    const char* dir = std::getenv("TARVIK_BRIDGE_HELPER_DIR");
    // In a normal run of the suite, the variable is unset and this test only skips.
    if (dir == nullptr) GTEST_SKIP() << "runs only as the helper of EngineExitsWhenItsProgramIsKilled";
    // The helper makes its own bridge from the scenario file in the shared directory.
    auto bridge = new_engine_bridge(fs::path(dir) / "scenario.json");
    // This request starts the engine before the sleeper exists.
    auto r = send_engine_request(*bridge, "ping", json::object());
    ASSERT_TRUE(r.ok()) << r.error();
    // Another child started after the engine: it inherits no pipe end.
    std::string sleepPath = "sleep", secs = "30";
    char* argv[] = {sleepPath.data(), secs.data(), nullptr};
    pid_t sleeper = -1;
    // posix_spawnp searches PATH for "sleep".
    ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ), 0);
    // The pid file is written before "helper-ready", so when the parent sees ready, the pid file
    // is already there.
    std::ofstream(fs::path(dir) / "sleeper-pid") << sleeper;
    std::ofstream(fs::path(dir) / "helper-ready") << "";
    // Keeps the helper alive with its engine until the parent kills it.
    std::this_thread::sleep_for(std::chrono::seconds(30));
}

}  // namespace
}  // namespace tarvik
