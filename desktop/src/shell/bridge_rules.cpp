#include "shell/bridge_rules.h"

#include <algorithm>
#include <filesystem>

using nlohmann::json;
using nlohmann::ordered_json;

namespace tarvik {

const std::vector<std::string_view>& granted_shell_operations() {
    static const std::vector<std::string_view> ops = {
        "shell:app_version",     "shell:window_set_title", "shell:window_close",
        "shell:window_destroy",  "shell:close_hook",       "shell:dialog_open",
        "shell:dialog_save",     "shell:dialog_message",   "shell:dialog_confirm",
        "shell:process_exit",    "shell:process_restart",  "shell:updater_check",
        "shell:updater_download_and_install",
    };
    return ops;
}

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
    return is_app_page_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

json parse_call_json(std::string_view text) {
    return json::parse(text, nullptr, false);
}

Result<BridgeCall> decode_bridge_call(std::string_view text) {
    json call = parse_call_json(text);
    if (call.is_discarded() || !call.is_object()) {
        return err("Invalid bridge call: expected {\"cmd\": name, \"args\": {...}}");
    }
    auto cmd = call.find("cmd");
    if (cmd == call.end() || !cmd->is_string()) {
        return err("Invalid bridge call: expected {\"cmd\": name, \"args\": {...}}");
    }
    BridgeCall out;
    out.cmd = cmd->get<std::string>();
    auto args = call.find("args");
    if (args != call.end() && !args->is_null()) out.payload.args = std::move(*args);
    return out;
}

std::string event_script(std::string_view name, const ordered_json& payload) {
    auto dump = [](const auto& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); };
    return "window.__shell && window.__shell.emit(" + dump(json(std::string(name))) + ", " + dump(payload) +
           ");";
}

std::string_view page_bridge_script() {
    static const std::string script = R"JS((() => {
  if (window.top !== window || location.origin !== 'tarvik://localhost' || window.__tarvik) return;
  const pending = new Map();
  const listeners = new Map();
  let seq = 0;
  document.addEventListener('tarvik:reply', (ev) => {
    if (typeof ev.detail !== 'string') return;
    let r;
    try { r = JSON.parse(ev.detail); } catch (_) { return; }
    const p = pending.get(r.id);
    if (!p) return;
    pending.delete(r.id);
    if (!r.ok) { p.reject(new Error(String(r.error))); return; }
    let value = null;
    try { value = typeof r.value === 'string' ? JSON.parse(r.value) : null; }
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
    return script;
}

std::string_view isolated_bridge_script() {
    static const std::string script = R"JS((() => {
  if (window.top !== window || location.origin !== 'tarvik://localhost') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarvik;
  if (!handler) return;
  document.addEventListener('tarvik:call', (ev) => {
    if (typeof ev.detail !== 'string') return;
    let call;
    try { call = JSON.parse(ev.detail); } catch (_) { return; }
    if (!call || typeof call.id !== 'number' || typeof call.body !== 'string') return;
    const reply = (r) => {
      r.id = call.id;
      document.dispatchEvent(new CustomEvent('tarvik:reply', { detail: JSON.stringify(r) }));
    };
    handler.postMessage(call.body).then(
      (value) => reply({ ok: true, value: typeof value === 'string' ? value : null }),
      (e) => reply({ ok: false, error: e && e.message !== undefined ? String(e.message) : String(e) }));
  });
})();
)JS";
    return script;
}

Result<std::vector<DialogFilter>> read_dialog_filters(const ArgReader& args) {
    auto raw = args.any("filters");
    if (!raw) return err(raw.error());
    std::vector<DialogFilter> out;
    if (!*raw) return out;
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
    return args.record_list<DialogFilter>("filters", +read);
}

std::string save_path_with_extension(const std::string& path, const DialogFilter* filter) {
    if (!filter || filter->extensions.empty()) return path;
    const std::string& ext = filter->extensions.front();
    if (ext.empty() || ext == "*" || ext.find_first_of("*?/") != std::string::npos) return path;
    if (!std::filesystem::path(path).filename().extension().empty()) return path;
    return path + "." + ext;
}

}  // namespace tarvik
