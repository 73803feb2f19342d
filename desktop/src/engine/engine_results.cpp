#include "engine/engine_results.h"

namespace tarvik {

std::optional<std::uint64_t> analysis_page_count(const nlohmann::json& analysis) {
    if (!analysis.is_object()) return std::nullopt;
    auto inspection = analysis.find("inspection");
    if (inspection == analysis.end() || !inspection->is_object()) return std::nullopt;
    auto count = inspection->find("pageCount");
    if (count == inspection->end() || !count->is_number_unsigned()) return std::nullopt;
    return count->get<std::uint64_t>();
}

}  // namespace tarvik
