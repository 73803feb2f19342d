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
// one line per event: {"event": name, "payload": ...}.
//
// A call without "id" is answered before the next line is read, so a piped
// script runs in order. A call with "id" is started and the next line is read
// at once: such calls run side by side like the user interface's calls, and
// their answers carry the id.
//
// When standard input ends, every started call is answered, then the state is
// disposed of (session folder removed, engine stopped) and the program exits 0.
// A failed set-up prints its error on standard error and exits 1.

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app_state.h"
#include "shell/command_dispatch.h"
#include "common/task_pool.h"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

std::mutex g_out;

void print_line(const ordered_json& j) {
    std::string line = j.dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard<std::mutex> lock(g_out);
    std::cout << line << '\n' << std::flush;
}

ordered_json answer_json(const tarvik::Result<ordered_json>& r, const std::optional<json>& id) {
    ordered_json out = ordered_json::object();
    if (id) out["id"] = ordered_json(*id);
    if (r.ok()) {
        out["ok"] = true;
        out["result"] = r.value();
    } else {
        out["ok"] = false;
        out["error"] = r.error();
    }
    return out;
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    auto built = tarvik::build_app_state(tarvik::installed_resource_dir(), std::make_shared<tarvik::PendingOpenQueue>());
    if (!built) {
        std::cerr << built.error() << std::endl;
        return 1;
    }
    std::shared_ptr<tarvik::AppState> state = std::move(*built);

    tarvik::EventEmitter emit = [](const std::string& name, const ordered_json& payload) {
        ordered_json ev = ordered_json::object();
        ev["event"] = name;
        ev["payload"] = payload;
        print_line(ev);
    };

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        json call = json::parse(line, nullptr, false);
        std::optional<json> id;
        if (call.is_object() && call.contains("id") && !call["id"].is_null()) id = call["id"];
        if (call.is_discarded() || !call.is_object() || !call.contains("cmd") ||
            !call["cmd"].is_string()) {
            print_line(answer_json(tarvik::err("Invalid call line: expected {\"cmd\": name, \"args\": {...}}"), id));
            continue;
        }
        std::string name = call["cmd"].get<std::string>();
        tarvik::CommandPayload payload;
        if (call.contains("args") && !call["args"].is_null()) payload.args = call["args"];
        // Only a literal true asks for a raw byte payload (value() would throw
        // on a member of another type).
        auto raw = call.find("rawBytes");
        payload.rawBytes = raw != call.end() && raw->is_boolean() && raw->get<bool>();

        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        bool taken = tarvik::dispatch_command(
            state, name, std::move(payload),
            [id, done](tarvik::Result<ordered_json> r) {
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
