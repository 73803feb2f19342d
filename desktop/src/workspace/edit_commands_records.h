// Update records of the table, figure and form-field commands, read strictly
// from JSON (by key from an object, or positionally from an array), and the
// JSON reader's refusal texts shared with the command arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_records.h"
#include "common/result.h"

namespace tarvik {

struct TableCellUpdateInput {
    std::string cellId;
    std::string tag;
    std::string scope;
    std::optional<std::int32_t> rowSpan;
    std::optional<std::int32_t> colSpan;
};

struct FigureUpdateInput {
    std::string figureId;
    std::string altText;
    bool markAsArtifact = false;
};

struct FormFieldUpdateInput {
    std::string fieldId;
    std::uint64_t page = 0;
    std::uint64_t annotIndex = 0;
    std::optional<std::string> tooltip;
    std::optional<bool> updateTooltip;
    bool ensureFormTag = true;
};

Result<TableCellUpdateInput> read_table_cell_update(const nlohmann::json& v);
Result<FigureUpdateInput> read_figure_update(const nlohmann::json& v);
Result<FormFieldUpdateInput> read_form_field_update(const nlohmann::json& v);

// The request objects (keys sorted; optional values left out when not given).
nlohmann::json table_cell_update_params(const TableCellUpdateInput& u);
nlohmann::json figure_update_params(const FigureUpdateInput& u);
nlohmann::json form_field_update_params(const FormFieldUpdateInput& u);

}  // namespace tarvik
