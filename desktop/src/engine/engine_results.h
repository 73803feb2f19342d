// Reading members of the engine's results that more than one caller needs.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/json_text.h"

namespace tarvik {

// The engine's page count in an "analyze" result (inspection.pageCount),
// when it is there as a non-negative integer.
std::optional<std::uint64_t> analysis_page_count(const nlohmann::json& analysis);
// The same, read from the result's text without parsing the rest of it.
std::optional<std::uint64_t> analysis_page_count(const JsonText& analysis);

}  // namespace tarvik
