// Command dispatch: the user interface calls a command by name with one JSON
// object of arguments and receives the command's JSON result or one error
// text. Every known command runs as its own task on the command pool; the
// task decodes the arguments in the table's order, runs the body and answers.
//
// Adding a command is one entry in the table of command_dispatch.cpp: the
// name and a function that reads its arguments with ArgReader and calls the
// body.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/events.h"
#include "common/json_text.h"
#include "shell/app_state.h"
#include "workspace/edit_commands_records.h"
#include "common/result.h"

namespace tarvik {

// The call's arguments: a JSON object, or (refused by every command) a raw
// byte payload.
struct CommandPayload {
    nlohmann::json args = nlohmann::json::object();
    bool rawBytes = false;
};

// Answers a call once, with the result's JSON text.
using Responder = std::function<void(Result<JsonText>)>;

// Reads a call's arguments by their JSON names. Every failure is the full
// argument error text: "invalid args `{key}` for command `{name}`: {reason}".
class ArgReader {
public:
    ArgReader(std::string command, const CommandPayload& payload);

    Result<std::string> text(const char* key) const;
    Result<std::optional<std::string>> opt_text(const char* key) const;
    Result<std::optional<bool>> opt_bool(const char* key) const;
    Result<std::uint64_t> u64(const char* key) const;
    Result<std::optional<std::uint64_t>> opt_u64(const char* key) const;
    Result<std::optional<std::uint16_t>> opt_u16(const char* key) const;
    Result<std::vector<std::string>> text_list(const char* key) const;
    Result<std::vector<std::uint64_t>> u64_list(const char* key) const;
    // A JSON array of exactly four numbers.
    Result<std::array<double, 4>> box(const char* key) const;
    // Any JSON value; absent or null is not given.
    Result<std::optional<nlohmann::json>> any(const char* key) const;

    template <typename T>
    Result<std::vector<T>> record_list(const char* key, Result<T> (*read)(const nlohmann::json&)) const {
        auto v = required(key);
        if (!v) return err(v.error());
        const nlohmann::json& arr = **v;
        if (!arr.is_array()) return fail(key, invalid_type(arr, "a sequence"));
        std::vector<T> out;
        out.reserve(arr.size());
        for (const auto& e : arr) {
            auto r = read(e);
            if (!r) return fail(key, r.error());
            out.push_back(std::move(*r));
        }
        return out;
    }

    // One record, read by `read` (a required argument; null is handed to
    // the reader, which refuses it).
    template <typename T>
    Result<T> record(const char* key, Result<T> (*read)(const nlohmann::json&)) const {
        auto v = required(key);
        if (!v) return err(v.error());
        auto r = read(**v);
        if (!r) return fail(key, r.error());
        return std::move(*r);
    }

    const std::string& command() const { return command_; }

private:
    // The member, or the missing-key / bytes-payload error.
    Result<const nlohmann::json*> required(const char* key) const;
    // The member, nullptr when absent or null, or the bytes-payload error.
    Result<const nlohmann::json*> optional(const char* key) const;
    Error fail(const char* key, const std::string& reason) const;

    std::string command_;
    const CommandPayload& payload_;
};

struct CommandContext {
    AppState& state;
    EventEmitter emit;
};

using CommandFn = Result<JsonText> (*)(const ArgReader& args, CommandContext& ctx);

struct CommandEntry {
    std::string_view name;
    CommandFn run;
};

// Every command of the table, in table order.
const std::vector<CommandEntry>& command_table();
// Exact, case-sensitive look-up; nullptr for an unknown name.
const CommandEntry* find_command(std::string_view name);

// "Command {name} not found": the answer to a name that matches none.
std::string command_not_found_text(const std::string& name);

// Decodes and runs one command on the calling thread (the task's body).
Result<JsonText> run_command(const CommandEntry& entry, const CommandPayload& payload, AppState& state,
                             const EventEmitter& emit);

// Takes the call when its name is known: starts it as a task on the command
// pool and returns true at once; the task answers through `respond` exactly
// once. Returns false for any other name without touching anything (the
// caller answers "Command {name} not found").
bool dispatch_command(std::shared_ptr<AppState> state, const std::string& name,
                      CommandPayload payload, Responder respond, EventEmitter emit = {});

}  // namespace tarvik
