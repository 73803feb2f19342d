#include "workspace/edit_commands_records.h"

#include <functional>
#include <limits>
#include <vector>

using nlohmann::json;

namespace tarvik {

std::string describe_unexpected(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "unexpected value";
    }
}

std::string invalid_type(const json& v, const std::string& expected) {
    return "invalid type: " + describe_unexpected(v) + ", expected " + expected;
}

Result<std::string> read_string(const json& v) {
    if (!v.is_string()) return err(invalid_type(v, "a string"));
    return v.get<std::string>();
}

Result<bool> read_bool(const json& v) {
    if (!v.is_boolean()) return err(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

namespace {

// An integer written without fraction or exponent, as a signed or unsigned
// 64-bit value.
bool integer_value(const json& v, bool& negative, std::uint64_t& magnitude, std::int64_t& signedValue) {
    if (v.is_number_unsigned()) {
        negative = false;
        magnitude = v.get<std::uint64_t>();
        return true;
    }
    if (v.is_number_integer()) {
        signedValue = v.get<std::int64_t>();
        negative = signedValue < 0;
        magnitude = negative ? 0 : static_cast<std::uint64_t>(signedValue);
        return true;
    }
    return false;
}

}  // namespace

Result<std::uint64_t> read_u64(const json& v) {
    bool neg = false;
    std::uint64_t mag = 0;
    std::int64_t s = 0;
    if (!integer_value(v, neg, mag, s)) return err(invalid_type(v, "u64"));
    if (neg) return err("invalid value: integer `" + v.dump() + "`, expected u64");
    return mag;
}

Result<std::uint16_t> read_u16(const json& v) {
    bool neg = false;
    std::uint64_t mag = 0;
    std::int64_t s = 0;
    if (!integer_value(v, neg, mag, s)) return err(invalid_type(v, "u16"));
    if (neg || mag > 65535) return err("invalid value: integer `" + v.dump() + "`, expected u16");
    return static_cast<std::uint16_t>(mag);
}

Result<std::int32_t> read_i32(const json& v) {
    bool neg = false;
    std::uint64_t mag = 0;
    std::int64_t s = 0;
    if (!integer_value(v, neg, mag, s)) return err(invalid_type(v, "i32"));
    if (v.is_number_unsigned()) {
        if (mag > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            return err("invalid value: integer `" + v.dump() + "`, expected i32");
        }
        return static_cast<std::int32_t>(mag);
    }
    if (s < std::numeric_limits<std::int32_t>::min() || s > std::numeric_limits<std::int32_t>::max()) {
        return err("invalid value: integer `" + v.dump() + "`, expected i32");
    }
    return static_cast<std::int32_t>(s);
}

Result<double> read_f64(const json& v) {
    if (!v.is_number()) return err(invalid_type(v, "f64"));
    return v.get<double>();
}

namespace {

// One field of a record: its JSON key, whether it must be given, whether JSON
// null counts as not given, and how its value is stored.
struct FieldSpec {
    const char* key;
    bool required;
    bool nullIsAbsent;
    // Reads a present (non-absent) value into the record; answers the reason.
    std::function<std::optional<std::string>(const json&)> read;
};

// Reads a record by the serde rules: object by key (members visited in key
// order, unknown keys ignored, missing required fields reported after), array
// positionally (leading required fields, trailing optional ones may be left
// off, too many elements refused), anything else refused.
std::optional<std::string> read_record(const json& v, const std::string& structName,
                                       const std::vector<FieldSpec>& fields) {
    if (v.is_object()) {
        std::vector<bool> seen(fields.size(), false);
        for (auto it = v.begin(); it != v.end(); ++it) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (it.key() != fields[i].key) continue;
                seen[i] = true;
                if (it.value().is_null() && fields[i].nullIsAbsent) break;
                if (auto reason = fields[i].read(it.value())) return reason;
                break;
            }
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!seen[i] && fields[i].required) {
                return std::string("missing field `") + fields[i].key + "`";
            }
        }
        return std::nullopt;
    }
    if (v.is_array()) {
        std::string expected = "struct " + structName + " with " + std::to_string(fields.size()) + " elements";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i >= v.size()) {
                if (fields[i].required) {
                    return "invalid length " + std::to_string(v.size()) + ", expected " + expected;
                }
                continue;
            }
            const json& e = v[i];
            if (e.is_null() && fields[i].nullIsAbsent) continue;
            if (auto reason = fields[i].read(e)) return reason;
        }
        if (v.size() > fields.size()) {
            return "invalid length " + std::to_string(v.size()) + ", expected fewer elements in array";
        }
        return std::nullopt;
    }
    return invalid_type(v, "struct " + structName);
}

template <typename T, typename R>
std::function<std::optional<std::string>(const json&)> into(T& target, R (*reader)(const json&)) {
    return [&target, reader](const json& v) -> std::optional<std::string> {
        auto r = reader(v);
        if (!r) return r.error();
        target = *r;
        return std::nullopt;
    };
}

}  // namespace

Result<TableCellUpdateInput> read_table_cell_update(const json& v) {
    TableCellUpdateInput u;
    std::vector<FieldSpec> fields = {
        {"cellId", true, false, into(u.cellId, &read_string)},
        {"tag", true, false, into(u.tag, &read_string)},
        {"scope", true, false, into(u.scope, &read_string)},
        {"rowSpan", false, true, into(u.rowSpan, &read_i32)},
        {"colSpan", false, true, into(u.colSpan, &read_i32)},
    };
    if (auto reason = read_record(v, "TableCellUpdateInput", fields)) return err(*reason);
    return u;
}

Result<FigureUpdateInput> read_figure_update(const json& v) {
    FigureUpdateInput u;
    std::vector<FieldSpec> fields = {
        {"figureId", true, false, into(u.figureId, &read_string)},
        {"altText", true, false, into(u.altText, &read_string)},
        {"markAsArtifact", true, false, into(u.markAsArtifact, &read_bool)},
    };
    if (auto reason = read_record(v, "FigureUpdateInput", fields)) return err(*reason);
    return u;
}

Result<FormFieldUpdateInput> read_form_field_update(const json& v) {
    FormFieldUpdateInput u;
    std::vector<FieldSpec> fields = {
        {"fieldId", true, false, into(u.fieldId, &read_string)},
        {"page", true, false, into(u.page, &read_u64)},
        {"annotIndex", true, false, into(u.annotIndex, &read_u64)},
        {"tooltip", false, true, into(u.tooltip, &read_string)},
        {"updateTooltip", false, true, into(u.updateTooltip, &read_bool)},
        // Absent means true; null is refused.
        {"ensureFormTag", false, false, into(u.ensureFormTag, &read_bool)},
    };
    if (auto reason = read_record(v, "FormFieldUpdateInput", fields)) return err(*reason);
    return u;
}

json table_cell_update_params(const TableCellUpdateInput& u) {
    json j = {{"cellId", u.cellId}, {"tag", u.tag}, {"scope", u.scope}};
    if (u.rowSpan) j["rowSpan"] = *u.rowSpan;
    if (u.colSpan) j["colSpan"] = *u.colSpan;
    return j;
}

json figure_update_params(const FigureUpdateInput& u) {
    return json{{"figureId", u.figureId}, {"altText", u.altText}, {"markAsArtifact", u.markAsArtifact}};
}

json form_field_update_params(const FormFieldUpdateInput& u) {
    json j = {{"fieldId", u.fieldId},
              {"page", u.page},
              {"annotIndex", u.annotIndex},
              {"ensureFormTag", u.ensureFormTag}};
    if (u.tooltip) j["tooltip"] = *u.tooltip;
    if (u.updateTooltip) j["updateTooltip"] = *u.updateTooltip;
    return j;
}

}  // namespace tarvik
