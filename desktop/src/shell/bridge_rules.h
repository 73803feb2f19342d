// The page <-> shell bridge without the toolkit: which operations the page
// may call, which pages may call at all, how a call is read, how an event is
// delivered, and the scripts that give the page `window.__tarvik` and
// `window.__shell`.
//
// The page script lives in the page's own world; the part that may post to
// the shell lives in an isolated script world that only the app's main frame
// gets, so no other frame can reach the shell. The two meet through DOM
// events on the main frame's document.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/command_dispatch.h"

namespace tarvik {

// The script world and message handler the bridge posts through.
inline constexpr const char* kBridgeWorld = "tarvik-bridge";
inline constexpr const char* kBridgeHandler = "tarvik";

// The shell operations the page may call (besides every app command).
const std::vector<std::string_view>& granted_shell_operations();
// Only with the test switch: the next dialog answers this value.
inline constexpr std::string_view kTestDialogAnswerOp = "shell:test_queue_dialog_answer";

// True for every app command and every granted shell operation; the test
// operation only when `automation` is on.
bool is_granted_operation(std::string_view name, bool automation);
// "Operation not allowed: {name}"
std::string operation_not_allowed_text(std::string_view name);

// The page is the app's own: "tarvik://localhost/..." (no other host, port or
// user part).
bool is_app_page_uri(std::string_view uri);
// A frame may go there: the app's own pages, and about:blank / about:srcdoc
// (which keep the origin of the page that made them).
bool is_allowed_navigation(std::string_view uri);

// One call as the page posts it: {"cmd": name, "args": {...}}.
struct BridgeCall {
    std::string cmd;
    CommandPayload payload;
};
// The one place the call's text is parsed, within the limits of
// parse_json_limited; too long or too deeply nested text says so, other text
// that is not JSON gets the invalid-call text.
Result<nlohmann::json> parse_call_json(std::string_view text);
Result<BridgeCall> decode_bridge_call(std::string_view text);

// The script that delivers an event to the page's listeners.
std::string event_script(std::string_view name, const nlohmann::ordered_json& payload);

// The user scripts: the page world's API, and the isolated world's poster.
std::string_view page_bridge_script();
std::string_view isolated_bridge_script();

// Dialog arguments.
struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots: "pdf"
};
// "filters": [{name, extensions: [..]}], absent or null for none.
Result<std::vector<DialogFilter>> read_dialog_filters(const ArgReader& args);
// The chosen name with the filter's first extension appended when the name
// has no extension of its own (GTK does not add it). "*" adds nothing.
std::string save_path_with_extension(const std::string& path, const DialogFilter* filter);

// Where a file or folder chooser starts, from the page's "defaultPath" (a
// path as text, see path_from_string): the folder it shows, the name a save
// dialog proposes, or the file an open dialog selects. A save or folder
// chooser always starts in a folder: the one the path names or lies in,
// else its nearest folder that exists, else `home` (never the program's
// working folder nor "Recent"). An open dialog without a usable path keeps
// the toolkit's own start.
enum class ChooserKind { Open, Save, Folder };
struct ChooserStart {
    std::optional<std::filesystem::path> folder;
    std::optional<std::string> name;            // save: the proposed file name
    std::optional<std::filesystem::path> file;  // open: an existing file to select
};
ChooserStart chooser_start(ChooserKind kind, const std::optional<std::string>& defaultPath,
                           const std::filesystem::path& home);

}  // namespace tarvik
