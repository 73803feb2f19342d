// Reading the records and values that the user interface sends as JSON:
// typed readers of one value, and records read by their fields, either as an
// object by key or as an array by position. Every failure is one reason
// text in the form the command errors quote ("invalid type: string \"x\",
// expected u64", "missing field `page`", "invalid length 2, expected ...").
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tarvik {

// How the JSON reader names a value it did not expect: "null",
// "boolean `true`", "integer `-1`", "floating point `2.5`",
// "string \"x\"", "sequence", "map".
std::string describe_unexpected(const nlohmann::json& value);
// "invalid type: {unexpected}, expected {expected}"
std::string invalid_type(const nlohmann::json& value, const std::string& expected);

// Typed readers of one JSON value; the error is the reader's reason text.
// Integers must be written without fraction or exponent.
Result<std::string> read_string(const nlohmann::json& v);
Result<bool> read_bool(const nlohmann::json& v);
Result<std::uint8_t> read_u8(const nlohmann::json& v);
Result<std::uint16_t> read_u16(const nlohmann::json& v);
Result<std::int32_t> read_i32(const nlohmann::json& v);
Result<std::uint64_t> read_u64(const nlohmann::json& v);
// A u128 field: the values it can hold here fit 64 bits.
Result<std::uint64_t> read_u128(const nlohmann::json& v);
Result<double> read_f64(const nlohmann::json& v);

// How a record field behaves when its member is absent or null.
enum class Presence {
    Required,         // must be there, in both forms; null goes to the reader
    Defaulted,        // may be left out in both forms; null goes to the reader
    Optional,         // object form: may be left out; array form: must be there
    OptionalDefault,  // may be left out in both forms
};

// Reads a present value into the record; answers the reason it cannot.
using FieldReader = std::function<std::optional<std::string>(const nlohmann::json&)>;

struct RecordField {
    const char* key;
    Presence presence;
    FieldReader read;
};

// Object form: members in the object's (ascending key) order, unknown keys
// ignored, the first bad value ends the reading; then the first required
// field not seen. Array form: values by position; a short array reports the
// position of the first absent field that may not be left out; a long one
// its length. Anything else: "invalid type: ..., expected struct {name}".
std::optional<std::string> read_record(const nlohmann::json& v, const std::string& structName,
                                       const std::vector<RecordField>& fields);

template <typename T>
FieldReader into(T& target, Result<T> (*reader)(const nlohmann::json&)) {
    return [&target, reader](const nlohmann::json& v) -> std::optional<std::string> {
        auto r = reader(v);
        if (!r) return r.error();
        target = std::move(*r);
        return std::nullopt;
    };
}

// Null leaves the target empty; any other value goes to the reader.
template <typename T>
FieldReader into_optional(std::optional<T>& target, Result<T> (*reader)(const nlohmann::json&)) {
    return [&target, reader](const nlohmann::json& v) -> std::optional<std::string> {
        if (v.is_null()) {
            target.reset();
            return std::nullopt;
        }
        auto r = reader(v);
        if (!r) return r.error();
        target = std::move(*r);
        return std::nullopt;
    };
}

template <typename T>
FieldReader into_list(std::vector<T>& target, Result<T> (*reader)(const nlohmann::json&)) {
    return [&target, reader](const nlohmann::json& v) -> std::optional<std::string> {
        if (!v.is_array()) return invalid_type(v, "a sequence");
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& e : v) {
            auto r = reader(e);
            if (!r) return r.error();
            out.push_back(std::move(*r));
        }
        target = std::move(out);
        return std::nullopt;
    };
}

}  // namespace tarvik
