/*
 * Reads the page count out of an engine "analyze" result and checks validation profile names. The
 * result can come as a parsed tree or as text. The text overload uses strict_json_member to pick
 * out "inspection" and then "pageCount", and parses only that member's text. It parses the whole
 * result only when the scanner finds no such member.
 */
#include "engine/engine_results.h"

namespace tarvik {

std::optional<std::uint64_t> analysis_page_count(const nlohmann::json& analysis) {
    if (!analysis.is_object()) return std::nullopt;
    auto inspection = analysis.find("inspection");
    if (inspection == analysis.end() || !inspection->is_object()) return std::nullopt;
    auto count = inspection->find("pageCount");
    // A negative integer or a number with a fraction or exponent is not unsigned, so each gives no
    // count.
    if (count == inspection->end() || !count->is_number_unsigned()) return std::nullopt;
    return count->get<std::uint64_t>();
}

std::optional<std::uint64_t> analysis_page_count(const JsonText& analysis) {
    const auto inspection = strict_json_member(analysis.text(), "inspection");
    const auto count = inspection ? strict_json_member(*inspection, "pageCount") : std::nullopt;
    // Escaped keys hide members from the scanner: the parser reads those.
    if (!count) return analysis_page_count(analysis.parse());
    // Only the member's own text is parsed. For example, "12" gives 12, while "-1" or "12.0" give
    // no count.
    const nlohmann::json value = nlohmann::json::parse(*count);
    if (!value.is_number_unsigned()) return std::nullopt;
    return value.get<std::uint64_t>();
}

bool is_known_flavour(const std::string& flavour) {
    // The comparison is exact, so "UA1" or " ua1" are unknown.
    return flavour == "ua1" || flavour == "ua2" || flavour == "wcag22";
}

Status check_flavour(const std::string& flavour) {
    if (is_known_flavour(flavour)) return ok_status();
    return err("Unknown validation profile \"" + flavour + "\" (expected ua1, ua2 or wcag22)");
}

}  // namespace tarvik
