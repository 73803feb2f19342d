// Reading members of the engine's results that more than one caller needs.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace tarvik {

// The engine's page count in an "analyze" result (inspection.pageCount),
// when it is there as a non-negative integer.
std::optional<std::uint64_t> analysis_page_count(const nlohmann::json& analysis);

}  // namespace tarvik
