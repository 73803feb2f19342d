// Reading members of the engine's results that more than one caller needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/result.h"

namespace tarvik {

// The engine's page count in an "analyze" result (inspection.pageCount),
// when it is there as a non-negative integer.
std::optional<std::uint64_t> analysis_page_count(const nlohmann::json& analysis);
// The same, read from the result's text without parsing the rest of it.
std::optional<std::uint64_t> analysis_page_count(const JsonText& analysis);

// The validation profiles the engine knows ("ua1", "ua2", "wcag22"), by
// their exact text.
bool is_known_flavour(const std::string& flavour);

// Refuses a profile the engine does not know, in the engine's own words, so
// that a command can refuse it before it changes anything (the engine would
// only refuse it at the analysis that ends the command).
Status check_flavour(const std::string& flavour);

}  // namespace tarvik
