/*
 * Reads table-cell, figure and form-field update records from JSON and turns them back into engine
 * request members. Each reader lists its members in a RecordField table: the JSON name, the
 * presence rule, and a reader bound to the record's field. read_record fills the record or returns
 * the reason it refused. The param writers leave out optional members that are unset.
 */
#include "workspace/edit_commands_records.h"

#include <vector>

using nlohmann::json;

namespace tarvik {

Result<TableCellUpdateInput> read_table_cell_update(const json& v) {
    TableCellUpdateInput u;
    // The into and into_optional bindings write into u by reference, so u must outlive read_record
    // and is returned only when no reason came back.
    std::vector<RecordField> fields = {
        {"cellId", Presence::Required, into(u.cellId, &read_string)},
        {"tag", Presence::Required, into(u.tag, &read_string)},
        {"scope", Presence::Required, into(u.scope, &read_string)},
        {"rowSpan", Presence::OptionalDefault, into_optional(u.rowSpan, &read_i32)},
        {"colSpan", Presence::OptionalDefault, into_optional(u.colSpan, &read_i32)},
    };
    if (auto reason = read_record(v, "TableCellUpdateInput", fields)) return err(*reason);
    return u;
}

Result<FigureUpdateInput> read_figure_update(const json& v) {
    FigureUpdateInput u;
    std::vector<RecordField> fields = {
        {"figureId", Presence::Required, into(u.figureId, &read_string)},
        {"altText", Presence::Required, into(u.altText, &read_string)},
        {"markAsArtifact", Presence::Required, into(u.markAsArtifact, &read_bool)},
    };
    if (auto reason = read_record(v, "FigureUpdateInput", fields)) return err(*reason);
    return u;
}

Result<FormFieldUpdateInput> read_form_field_update(const json& v) {
    FormFieldUpdateInput u;
    std::vector<RecordField> fields = {
        {"fieldId", Presence::Required, into(u.fieldId, &read_string)},
        {"page", Presence::Required, into(u.page, &read_u64)},
        {"annotIndex", Presence::Required, into(u.annotIndex, &read_u64)},
        {"tooltip", Presence::OptionalDefault, into_optional(u.tooltip, &read_string)},
        {"updateTooltip", Presence::OptionalDefault, into_optional(u.updateTooltip, &read_bool)},
        // Absent means true; null is refused.
        {"ensureFormTag", Presence::Defaulted, into(u.ensureFormTag, &read_bool)},
    };
    if (auto reason = read_record(v, "FormFieldUpdateInput", fields)) return err(*reason);
    return u;
}

json table_cell_update_params(const TableCellUpdateInput& u) {
    json j = {{"cellId", u.cellId}, {"tag", u.tag}, {"scope", u.scope}};
    // An unset span is left out of the request instead of being sent as null.
    if (u.rowSpan) j["rowSpan"] = *u.rowSpan;
    if (u.colSpan) j["colSpan"] = *u.colSpan;
    return j;
}

json figure_update_params(const FigureUpdateInput& u) {
    return json{{"figureId", u.figureId}, {"altText", u.altText}, {"markAsArtifact", u.markAsArtifact}};
}

json form_field_update_params(const FormFieldUpdateInput& u) {
    // ensureFormTag is always sent, because its Defaulted reading leaves the record holding a
    // value whether or not the member was present.
    json j = {{"fieldId", u.fieldId},
              {"page", u.page},
              {"annotIndex", u.annotIndex},
              {"ensureFormTag", u.ensureFormTag}};
    if (u.tooltip) j["tooltip"] = *u.tooltip;
    if (u.updateTooltip) j["updateTooltip"] = *u.updateTooltip;
    return j;
}

}  // namespace tarvik
