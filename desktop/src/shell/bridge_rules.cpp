/*
 * Holds the checks and conversions for the page-to-shell bridge. A call is permitted when it names
 * a command from the command table, a granted shell operation, or, under automation, the test
 * operation. A call's text is parsed under JSON limits and decoded into a BridgeCall. Events reach
 * the page as a script calling window.__shell.emit. Two injected scripts pass calls and replies
 * between the page world and the isolated world through the DOM events "tarvik:call" and
 * "tarvik:reply". Dialog support reads file filters from the page's arguments, fixes a save name's
 * extension, and picks where a file chooser opens.
 */
#include "shell/bridge_rules.h"

#include "common/json_limits.h"
#include "common/paths.h"

#include <algorithm>
#include <filesystem>

using nlohmann::json;
using nlohmann::ordered_json;

namespace tarvik {

namespace {
// A non-object call, a missing or non-string "cmd", and unparsable text within the limits all get
// this one text.
constexpr std::string_view kInvalidCall = "Invalid bridge call: expected {\"cmd\": name, \"args\": {...}}";
}  // namespace

const std::vector<std::string_view>& granted_shell_operations() {
    // Built once on first use; the returned reference stays valid for the program's life.
    static const std::vector<std::string_view> ops = {
        "shell:app_version",     "shell:window_set_title", "shell:window_close",
        "shell:window_destroy",  "shell:close_hook",       "shell:dialog_open",
        "shell:dialog_save",     "shell:dialog_message",   "shell:dialog_confirm",
        "shell:process_exit",    "shell:process_restart",  "shell:updater_check",
        "shell:updater_download_and_install", "shell:editing_focus",
    };
    return ops;
}

// The command table is checked first, then the shell list. For example,
// "shell:test_queue_dialog_answer" passes only when automation is true, and an unknown name such
// as "shell:foo" fails in every mode.
bool is_granted_operation(std::string_view name, bool automation) {
    if (find_command(name)) return true;
    const auto& ops = granted_shell_operations();
    if (std::find(ops.begin(), ops.end(), name) != ops.end()) return true;
    return automation && name == kTestDialogAnswerOp;
}

std::string operation_not_allowed_text(std::string_view name) {
    return "Operation not allowed: " + std::string(name);
}

bool is_app_page_uri(std::string_view uri) {
    constexpr std::string_view root = "tarvik://localhost/";
    return uri == "tarvik://localhost" || uri.substr(0, root.size()) == root;
}

bool is_allowed_navigation(std::string_view uri) {
    // The about: pages must match exactly; "about:blank#x" is refused.
    return is_app_page_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

Result<json> parse_call_json(std::string_view text) {
    const JsonLimits limits;
    auto parsed = parse_json_limited(text, limits);
    // A successful parse is returned as is; the error branch below only runs on failure.
    if (parsed) return parsed;
    // Too long or too deep says so; any other text that does not parse gets
    // the one invalid-call text.
    const bool overLimit = text.size() > limits.maxBytes ||
                           json_nesting_depth(text, limits.maxDepth + 1) > limits.maxDepth;
    // Depth is counted only up to maxDepth + 1, which is enough to tell whether the limit was
    // passed. Only the over-limit case keeps the parser's own error text.
    return err(overLimit ? "Invalid bridge call: " + parsed.error() : std::string(kInvalidCall));
}

Result<BridgeCall> decode_bridge_call(std::string_view text) {
    auto parsed = parse_call_json(text);
    if (!parsed) return err(parsed.error());
    json call = std::move(*parsed);
    // Keys other than "cmd" and "args" are ignored.
    if (!call.is_object()) return err(std::string(kInvalidCall));
    auto cmd = call.find("cmd");
    if (cmd == call.end() || !cmd->is_string()) {
        return err(std::string(kInvalidCall));
    }
    BridgeCall out;
    out.cmd = cmd->get<std::string>();
    auto args = call.find("args");
    // An absent or null "args" leaves the payload's default args. A non-object "args", such as an
    // array, is kept, but ArgReader then finds no keys in it.
    if (args != call.end() && !args->is_null()) out.payload.args = std::move(*args);
    return out;
}

std::string event_script(std::string_view name, const ordered_json& payload) {
    // The replace handler puts replacement characters in place of invalid UTF-8 instead of
    // throwing. The event name is JSON-encoded, so quotes in it stay inside the string literal.
    // For example, ("progress", {"done":1}) gives window.__shell &&
    // window.__shell.emit("progress", {"done":1});.
    auto dump = [](const auto& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); };
    return "window.__shell && window.__shell.emit(" + dump(json(std::string(name))) + ", " + dump(payload) +
           ");";
}

std::string_view page_bridge_script() {
    // The page-world script runs only in the top frame, only on the app origin, and only once per
    // page (window.__tarvik guards it). invoke numbers each call, keeps its resolver until the
    // matching reply arrives, and sends {id, body} as text. A reply is split at its first two
    // colons only, so an error text may contain colons: "7:e:a:b" rejects call 7 with "a:b".
    // __tarvik and __shell are frozen, non-writable and non-configurable, so page code cannot
    // replace them. confirm answers with a Promise, not a boolean.
    static const std::string script = R"JS((() => {
  if (window.top !== window || location.origin !== 'tarvik://localhost' || window.__tarvik) return;
  const pending = new Map();
  const listeners = new Map();
  let seq = 0;
  // A reply is "{id}:{kind}:{text}": kind "v" with the answer's JSON text,
  // "n" for no answer, "e" with an error text. The answer is parsed here
  // once, not wrapped in a second layer of JSON on its way.
  document.addEventListener('tarvik:reply', (ev) => {
    const d = ev.detail;
    if (typeof d !== 'string') return;
    const a = d.indexOf(':');
    const b = a < 0 ? -1 : d.indexOf(':', a + 1);
    if (b < 0) return;
    const id = Number(d.slice(0, a));
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    const kind = d.slice(a + 1, b);
    if (kind === 'e') { p.reject(new Error(d.slice(b + 1))); return; }
    let value = null;
    try { value = kind === 'v' ? JSON.parse(d.slice(b + 1)) : null; }
    catch (e) { p.reject(new Error('Invalid answer from the shell: ' + e.message)); return; }
    p.resolve(value);
  });
  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      let body;
      try {
        body = JSON.stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args });
      } catch (e) {
        reject(new Error('Arguments of ' + String(cmd) + ' cannot be sent: ' + e.message));
        return;
      }
      const id = ++seq;
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent('tarvik:call', { detail: JSON.stringify({ id, body }) }));
    });
  }
  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (payload) => handler(payload);
    listeners.get(name).add(entry);
    return Promise.resolve(() => { const set = listeners.get(name); if (set) set.delete(entry); });
  }
  function emit(event, payload) {
    const set = listeners.get(String(event));
    if (!set) return;
    for (const h of Array.from(set)) {
      try { h(payload); } catch (e) { console.error(e); }
    }
  }
  const fixed = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, '__tarvik', fixed(Object.freeze({ invoke, listen })));
  Object.defineProperty(window, '__shell', fixed(Object.freeze({ emit })));
  // Native message boxes: alert returns at once, confirm answers a Promise.
  window.alert = (message) => {
    invoke('shell:dialog_message', { message: String(message === undefined ? '' : message) }).catch(() => {});
  };
  window.confirm = (message) =>
    invoke('shell:dialog_confirm', { message: String(message === undefined ? '' : message) });
})();
)JS";
    // A view of a function-local static, so it stays valid after the return.
    return script;
}

std::string_view isolated_bridge_script() {
    // The isolated-world script does nothing unless the "tarvik" message handler exists in its
    // world. It ignores any call that is not text, or whose parsed form lacks a numeric id and a
    // text body. A resolved string answer is replied as "v", any other resolved value as "n", and
    // a rejection as "e". Focus reports are posted only when editability changes; the first report
    // is always false, so the first report sent is an editable focus.
    static const std::string script = R"JS((() => {
  if (window.top !== window || location.origin !== 'tarvik://localhost') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarvik;
  if (!handler) return;
  document.addEventListener('tarvik:call', (ev) => {
    if (typeof ev.detail !== 'string') return;
    let call;
    try { call = JSON.parse(ev.detail); } catch (_) { return; }
    if (!call || typeof call.id !== 'number' || typeof call.body !== 'string') return;
    const reply = (kind, text) => {
      document.dispatchEvent(new CustomEvent('tarvik:reply', { detail: call.id + ':' + kind + ':' + text }));
    };
    handler.postMessage(call.body).then(
      (value) => (typeof value === 'string' ? reply('v', value) : reply('n', '')),
      (e) => reply('e', e && e.message !== undefined ? String(e.message) : String(e)));
  });
  // The shell gives the editing keys (undo, redo, cut, copy, paste, select
  // all) to a focused text field instead of the menu's shortcuts: it learns
  // here whether an editable element has the focus.
  const kept = ['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit'];
  const editable = () => {
    let el = document.activeElement;
    while (el && el.shadowRoot && el.shadowRoot.activeElement) el = el.shadowRoot.activeElement;
    if (!el || el.nodeType !== 1) return false;
    if (el.isContentEditable || el.tagName === 'TEXTAREA') return true;
    return el.tagName === 'INPUT' && !kept.includes(String(el.type || 'text').toLowerCase());
  };
  let last = false;
  const report = () => {
    const now = editable();
    if (now === last) return;
    last = now;
    handler.postMessage(JSON.stringify({ cmd: 'shell:editing_focus', args: { editable: now } })).catch(() => {});
  };
  document.addEventListener('focusin', report, true);
  // The focus has moved on once the events of a move have run.
  document.addEventListener('focusout', () => setTimeout(report, 0), true);
  // A field removed or disabled while it had the focus sends no event.
  document.addEventListener('keydown', report, true);
  document.addEventListener('pointerdown', () => setTimeout(report, 0), true);
})();
)JS";
    return script;
}

Result<std::vector<DialogFilter>> read_dialog_filters(const ArgReader& args) {
    // A non-null "filters" that is not an array is left to record_list.
    auto raw = args.any("filters");
    if (!raw) return err(raw.error());
    std::vector<DialogFilter> out;
    // An absent or null "filters" gives an empty list and no error.
    if (!*raw) return out;
    // Each entry must be an object with a string "name" and an array of strings "extensions"; the
    // first bad entry or element fails the whole list.
    auto read = [](const json& e) -> Result<DialogFilter> {
        if (!e.is_object()) return err(invalid_type(e, "a filter {name, extensions}"));
        DialogFilter f;
        auto name = e.find("name");
        if (name == e.end()) return err("missing field `name`");
        auto n = read_string(*name);
        if (!n) return err(n.error());
        f.name = std::move(*n);
        auto exts = e.find("extensions");
        if (exts == e.end()) return err("missing field `extensions`");
        if (!exts->is_array()) return err(invalid_type(*exts, "a sequence"));
        for (const auto& x : *exts) {
            auto s = read_string(x);
            if (!s) return err(s.error());
            f.extensions.push_back(std::move(*s));
        }
        return f;
    };
    // The unary + turns the captureless lambda into the plain function pointer that record_list
    // takes.
    return args.record_list<DialogFilter>("filters", +read);
}

// Only the first extension counts. For example, "/tmp/report" with ["pdf","txt"] becomes
// "/tmp/report.pdf", while "/tmp/report.txt" stays unchanged. A dot-file name such as
// "/tmp/.notes" has no extension for std::filesystem, so it becomes "/tmp/.notes.pdf". A first
// extension that is a pattern ("*.pdf"), contains "?", or holds a "/" is never appended.
std::string save_path_with_extension(const std::string& path, const DialogFilter* filter) {
    if (!filter || filter->extensions.empty()) return path;
    const std::string& ext = filter->extensions.front();
    if (ext.empty() || ext == "*" || ext.find_first_of("*?/") != std::string::npos) return path;
    if (!std::filesystem::path(path).filename().extension().empty()) return path;
    return path + "." + ext;
}

namespace {

// Any error from the file system counts as "not a folder"; nothing is thrown.
bool is_folder(const std::filesystem::path& p) {
    std::error_code ec;
    return !p.empty() && std::filesystem::is_directory(p, ec);
}

// `p` itself when it is a folder, else the nearest folder above it that
// exists (only for an absolute path: a relative one says nothing of where).
std::optional<std::filesystem::path> nearest_folder(std::filesystem::path p) {
    // Normalising first removes "." and ".." lexically, before any folder is tested.
    if (!p.is_absolute()) return std::nullopt;
    p = p.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "/a/b/" is "/a/b"
    // The loop climbs one level at a time and ends at the root, which has no relative path. For
    // example, "/home/u/new/x.pdf", where only /home/u exists, gives /home/u.
    for (;;) {
        if (is_folder(p)) return p;
        if (!p.has_relative_path()) return std::nullopt;
        p = p.parent_path();
    }
}

}  // namespace

ChooserStart chooser_start(ChooserKind kind, const std::optional<std::string>& defaultPath,
                           const std::filesystem::path& home) {
    ChooserStart start;
    // An absent or empty defaultPath gives an empty path, which is neither absolute nor named, so
    // only the home fallback below can apply.
    const std::filesystem::path p =
        defaultPath && !defaultPath->empty() ? path_from_string(*defaultPath) : std::filesystem::path();
    // A relative path names no folder (it would be the program's working
    // folder): only its name counts.
    const bool folder = p.is_absolute() && is_folder(p);
    if (folder) {
        // For an existing folder, nearest_folder returns the normalised folder itself.
        start.folder = nearest_folder(p);
    } else if (p.is_absolute()) {
        std::error_code ec;
        if (kind == ChooserKind::Open && std::filesystem::is_regular_file(p, ec)) {
            // Only an open dialog selects an existing file. In that case no folder is set, and the
            // home fallback below does not apply to Open anyway.
            start.file = p;
        } else {
            start.folder = nearest_folder(p.parent_path());
        }
    }
    // The name is kept even for a relative path: "report.pdf" proposes that name, while the folder
    // comes from home. A path with a trailing slash has no filename, so no name is proposed.
    if (kind == ChooserKind::Save && !folder && p.has_filename()) start.name = path_to_string(p.filename());
    // The home fallback applies only when it exists as a folder; otherwise the toolkit's own start
    // remains.
    if (!start.folder && !start.file && kind != ChooserKind::Open && is_folder(home)) start.folder = home;
    return start;
}

}  // namespace tarvik
