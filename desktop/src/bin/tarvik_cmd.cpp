// tarvik-cmd: the back end's command table without a window.
//
// Builds the managed state as the desktop program's set-up does (engine jar,
// PDFium, a fresh private session folder), then reads one JSON call per line
// from standard input:
//
//   {"cmd": "open_document", "args": {"path": "/tmp/a.pdf"}}
//   {"cmd": "render_page", "args": {"page": 1}, "id": 7}
//   {"cmd": "render_page", "rawBytes": true}        (a raw byte payload)
//
// and writes one JSON line per answer: {"ok": true, "result": ...} or
// {"ok": false, "error": "..."} (with the call's "id" when it had one), and
// one line per event: {"event": name, "payload": ...}. Every line is written
// whole by one writer at a time, so answers of calls running side by side
// never mix.
//
// A call without "id" is answered before the next line is read, so a piped
// script runs in order. A call with "id" is started and the next line is read
// at once: such calls run side by side like the user interface's calls, and
// their answers carry the id.
//
// A line that is not a call (not JSON, nested deeper than the limit, longer
// than the limit, no "cmd") is answered with an "Invalid call line: ..."
// error and the program reads on.
//
// When standard input ends, every started call is answered, then the state is
// disposed of (session folder removed, engine stopped) and the program exits 0.
// SIGTERM, SIGINT and SIGHUP dispose of the state the same way at once and
// end the program by the signal. Session folders left by instances that were
// killed are removed at start. A failed set-up prints its error on standard
// error and exits 1.
//
// TARVIK_WARM_ENGINE_WHEN_IDLE=1 lets the engine read the snapshot an undo or
// redo made current once the calls pause, as the desktop program does.

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_limits.h"
#include "common/json_text.h"
#include "common/output_file.h"
#include "common/shutdown.h"
#include "common/task_pool.h"
#include "common/work_folder.h"
#include "shell/app_state.h"
#include "shell/command_dispatch.h"
#include "common/paths.h"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

const tarvik::JsonLimits kCallLimits{};

std::mutex g_out;

// One whole line at a time, one writer at a time. Standard output is written
// with write(2) only: no stream buffer that another thread could flush half
// way (reading std::cin would flush a tied std::cout from the reading thread).
// The text goes out as it is, then its line feed: a copy of a large answer
// would be written into memory touched for the first time.
void print_line(const tarvik::JsonText& j) {
    const std::string& text = j.text();
    std::lock_guard<std::mutex> lock(g_out);
    if (tarvik::write_all_fd(STDOUT_FILENO, text.data(), text.size()) == 0) {
        tarvik::write_all_fd(STDOUT_FILENO, "\n", 1);
    }
}

void print_line(const ordered_json& j) { print_line(tarvik::JsonText::of(j)); }

// {"id", "ok", "result" or "error"}; the result goes in as its text.
tarvik::JsonText answer_json(const tarvik::Result<tarvik::JsonText>& r, const std::optional<json>& id) {
    tarvik::JsonObjectWriter out;
    if (id) out.add("id", ordered_json(*id));
    if (r.ok()) {
        out.add("ok", true).add("result", r.value());
    } else {
        out.add("ok", false).add("error", r.error());
    }
    return out.finish();
}

// Reads standard input line by line. A line longer than the limit is read
// to its end and dropped, so it costs no more memory than the limit.
class LineReader {
public:
    enum class Status { kLine, kTooLong, kEnd };

    Status next(std::string& line) {
        for (;;) {
            const std::size_t lf = buf_.find('\n', scanned_);
            if (lf != std::string::npos) {
                const bool dropped = dropping_;
                dropping_ = false;
                line.assign(buf_, 0, lf);
                buf_.erase(0, lf + 1);
                scanned_ = 0;
                if (dropped) return Status::kTooLong;
                return Status::kLine;
            }
            scanned_ = buf_.size();
            if (buf_.size() > kCallLimits.maxBytes) {
                dropping_ = true;
                buf_.clear();
                scanned_ = 0;
            }
            char chunk[65536];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (dropping_) {
                    dropping_ = false;
                    buf_.clear();
                    return Status::kTooLong;
                }
                if (buf_.empty()) return Status::kEnd;
                line.swap(buf_);
                buf_.clear();
                scanned_ = 0;
                return Status::kLine;
            }
            buf_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    std::string buf_;
    std::size_t scanned_ = 0;
    bool dropping_ = false;
};

const char* const kNotACall = "Invalid call line: expected {\"cmd\": name, \"args\": {...}}";

}  // namespace

int main() {
    // First, before any thread exists: every thread inherits the blocked
    // termination signals, which the shutdown thread takes.
    tarvik::install_shutdown_handling();
    tarvik::sweep_stale_temp_folders();

    auto built = tarvik::build_app_state(tarvik::installed_resource_dir(), std::make_shared<tarvik::PendingOpenQueue>());
    if (!built) {
        std::cerr << built.error() << std::endl;
        return 1;
    }
    std::shared_ptr<tarvik::AppState> state = std::move(*built);
    // As the desktop program does after an undo or redo (benchmarks).
    if (const char* warm = std::getenv("TARVIK_WARM_ENGINE_WHEN_IDLE"); warm && std::string(warm) == "1") {
        state->warmEngineWhenIdle = true;
    }

    tarvik::EventEmitter emit = [](const std::string& name, const ordered_json& payload) {
        ordered_json ev = ordered_json::object();
        ev["event"] = name;
        ev["payload"] = payload;
        print_line(ev);
    };

    LineReader reader;
    std::string line;
    for (;;) {
        const LineReader::Status status = reader.next(line);
        if (status == LineReader::Status::kEnd) break;
        if (status == LineReader::Status::kTooLong) {
            print_line(answer_json(tarvik::err("Invalid call line: JSON text longer than " +
                                               std::to_string(kCallLimits.maxBytes) + " bytes"),
                                   std::nullopt));
            continue;
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto parsed = tarvik::parse_json_limited(line, kCallLimits);
        if (!parsed) {
            print_line(answer_json(tarvik::err("Invalid call line: " + parsed.error()), std::nullopt));
            continue;
        }
        json call = std::move(*parsed);
        std::optional<json> id;
        if (call.is_object() && call.contains("id") && !call["id"].is_null()) id = call["id"];
        if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
            print_line(answer_json(tarvik::err(kNotACall), id));
            continue;
        }
        std::string name = call["cmd"].get<std::string>();
        tarvik::CommandPayload payload;
        if (call.contains("args") && !call["args"].is_null()) payload.args = std::move(call["args"]);
        // Only a literal true asks for a raw byte payload (value() would throw
        // on a member of another type).
        auto raw = call.find("rawBytes");
        payload.rawBytes = raw != call.end() && raw->is_boolean() && raw->get<bool>();

        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        bool taken = tarvik::dispatch_command(
            state, name, std::move(payload),
            [id, done](tarvik::Result<tarvik::JsonText> r) {
                print_line(answer_json(r, id));
                done->set_value();
            },
            emit);
        if (!taken) {
            print_line(answer_json(tarvik::err(tarvik::command_not_found_text(name)), id));
            continue;
        }
        if (!id) finished.wait();
    }

    tarvik::command_pool().wait_idle();
    tarvik::dispose_app_state(*state);
    state.reset();
    return 0;
}
