/*
 * Typed readers check a JSON value's kind and range and report each failure in a single
 * reason-text format. read_record drives a list of RecordField readers over an object by key or an
 * array by position. Each field's read closure, built by the into helpers in the header, writes
 * into a variable of the caller's and returns either a reason or nothing. read_record stops at the
 * first reason.
 */
#include "common/json_records.h"

#include <limits>

using nlohmann::json;

namespace tarvik {

std::string describe_unexpected(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        // dump() quotes and escapes the string, so "x" is named string "x" with its quotes.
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

// An unsigned integer up to `max`, written without fraction or exponent.
Result<std::uint64_t> read_unsigned(const json& v, std::uint64_t max, const char* kind) {
    // nlohmann stores a non-negative integer literal as unsigned and a negative one as signed.
    // is_number_integer is true for both kinds, so the unsigned case comes first and values above
    // INT64_MAX keep their value.
    if (v.is_number_unsigned()) {
        std::uint64_t n = v.get<std::uint64_t>();
        if (n > max) return err("invalid value: integer `" + v.dump() + "`, expected " + kind);
        return n;
    }
    if (v.is_number_integer()) {
        std::int64_t n = v.get<std::int64_t>();
        // n < 0 is tested before the cast: -1 cast to uint64 would become 2^64-1 and pass
        // read_u64's bound.
        if (n < 0 || static_cast<std::uint64_t>(n) > max) {
            return err("invalid value: integer `" + v.dump() + "`, expected " + kind);
        }
        return static_cast<std::uint64_t>(n);
    }
    // A float reaches this line, so 1.0 fails with "invalid type: floating point `1.0`, expected
    // u64".
    return err(invalid_type(v, kind));
}

}  // namespace

Result<std::uint64_t> read_u64(const json& v) {
    return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::uint16_t> read_u16(const json& v) {
    auto r = read_unsigned(v, 65535, "u16");
    if (!r) return err(r.error());
    return static_cast<std::uint16_t>(*r);
}

Result<std::int32_t> read_i32(const json& v) {
    auto range = [&v] { return err("invalid value: integer `" + v.dump() + "`, expected i32"); };
    if (v.is_number_unsigned()) {
        // Example: 2147483648 is parsed as unsigned and exceeds INT32_MAX, so it fails with
        // "invalid value: integer `2147483648`, expected i32".
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return range();
        return static_cast<std::int32_t>(v.get<std::uint64_t>());
    }
    if (v.is_number_integer()) {
        const std::int64_t n = v.get<std::int64_t>();
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) return range();
        return static_cast<std::int32_t>(n);
    }
    return err(invalid_type(v, "i32"));
}

Result<double> read_f64(const json& v) {
    // Every number kind is accepted, integers included, and converted to double.
    if (!v.is_number()) return err(invalid_type(v, "f64"));
    return v.get<double>();
}

namespace {

// A null member is present, not missing; read_record always hands it to the field's reader.
bool may_be_missing_from_object(Presence p) { return p != Presence::Required; }
bool may_be_missing_from_array(Presence p) {
    return p == Presence::Defaulted || p == Presence::OptionalDefault;
}

}  // namespace

std::optional<std::string> read_record(const json& v, const std::string& structName,
                                       const std::vector<RecordField>& fields) {
    if (v.is_object()) {
        // seen records which fields had a member, so a missing required field is reported only
        // after every present value has been read.
        std::vector<bool> seen(fields.size(), false);
        for (auto it = v.begin(); it != v.end(); ++it) {
            // The first field whose key matches takes the member. A key that matches no field is
            // skipped.
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (it.key() != fields[i].key) continue;
                seen[i] = true;
                if (auto reason = fields[i].read(it.value())) return reason;
                break;
            }
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!seen[i] && !may_be_missing_from_object(fields[i].presence)) {
                return std::string("missing field `") + fields[i].key + "`";
            }
        }
        return std::nullopt;
    }
    if (v.is_array()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Example: with fields {a Required, b Defaulted}, [1] reads a and skips b. With both
            // fields Required, [1] fails with "invalid length 1, expected struct S with 2
            // elements".
            if (i >= v.size()) {
                if (may_be_missing_from_array(fields[i].presence)) continue;
                return "invalid length " + std::to_string(i) + ", expected struct " + structName +
                       " with " + std::to_string(fields.size()) + " elements";
            }
            if (auto reason = fields[i].read(v[i])) return reason;
        }
        // Extra elements are reported only after every field has been read without a reason.
        if (v.size() > fields.size()) {
            return "invalid length " + std::to_string(v.size()) + ", expected fewer elements in array";
        }
        return std::nullopt;
    }
    return invalid_type(v, "struct " + structName);
}

Result<std::uint8_t> read_u8(const json& v) {
    auto r = read_unsigned(v, 255, "u8");
    if (!r) return err(r.error());
    return static_cast<std::uint8_t>(*r);
}

// The bound is 2^64-1. A larger literal, which nlohmann stores as floating point, fails as an
// invalid type that names u128.
Result<std::uint64_t> read_u128(const json& v) {
    return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u128");
}

}  // namespace tarvik
