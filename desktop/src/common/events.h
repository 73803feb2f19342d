// Events to the user interface: a name ("batch-progress", "ocr-progress", ...)
// and a JSON payload. The desktop program delivers them to every web view,
// tarvik-cmd prints them as lines; the jobs below the shell only call this.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvik {

using EventEmitter = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

}  // namespace tarvik
