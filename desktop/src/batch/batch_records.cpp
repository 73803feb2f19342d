#include "batch/batch_records.h"

#include <exception>
#include <functional>
#include <limits>

#include "workspace/edit_commands_records.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace tarvik {

// ---------------------------------------------------------------------------
// Writing

namespace {

template <typename T>
ordered_json or_null(const std::optional<T>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

ordered_json row_json(const BatchFileSummary& r) {
    ordered_json j = ordered_json::object();
    j["filePath"] = r.filePath;
    j["relPath"] = r.relPath;
    j["fileName"] = r.fileName;
    j["pageCount"] = r.pageCount;
    j["title"] = r.title;
    j["language"] = r.language;
    j["pdfUaPart"] = r.pdfUaPart;
    j["isLikelyScanned"] = r.isLikelyScanned;
    j["hasStructTree"] = r.hasStructTree;
    j["compliant"] = r.compliant;
    j["profileName"] = r.profileName;
    j["failedRules"] = r.failedRules;
    j["failedChecks"] = r.failedChecks;
    j["autoFixableChecks"] = r.autoFixableChecks;
    j["manualChecks"] = r.manualChecks;
    j["triageTier"] = r.triageTier;
    j["effortScore"] = r.effortScore;
    j["topIssues"] = r.topIssues;
    j["error"] = or_null(r.error);
    j["fixedOutputPath"] = or_null(r.fixedOutputPath);
    j["afterCompliant"] = or_null(r.afterCompliant);
    j["afterFailedRules"] = or_null(r.afterFailedRules);
    j["afterFailedChecks"] = or_null(r.afterFailedChecks);
    j["actionsApplied"] = r.actionsApplied;
    j["ocrLinesAdded"] = or_null(r.ocrLinesAdded);
    j["visualDiffZero"] = or_null(r.visualDiffZero);
    j["visualDiffChangedPixels"] = or_null(r.visualDiffChangedPixels);
    return j;
}

}  // namespace

ordered_json serialize_batch_scan_report(BatchScanReport report) {
    ordered_json j = ordered_json::object();
    j["folderPath"] = std::move(report.folderPath);
    j["flavour"] = std::move(report.flavour);
    j["totalFiles"] = report.totalFiles;
    j["compliantFiles"] = report.compliantFiles;
    j["failingFiles"] = report.failingFiles;
    j["errorFiles"] = report.errorFiles;
    j["scannedFiles"] = report.scannedFiles;
    j["totalFailedChecks"] = report.totalFailedChecks;
    j["totalAutoFixableChecks"] = report.totalAutoFixableChecks;
    j["elapsedMs"] = report.elapsedMs;
    j["cancelled"] = report.cancelled;
    ordered_json files = ordered_json::array();
    for (const auto& row : report.files) files.push_back(row_json(row));
    j["files"] = std::move(files);
    return j;
}

ordered_json serialize_batch_progress(const BatchProgress& p) {
    ordered_json j = ordered_json::object();
    j["job"] = p.job;
    j["current"] = p.current;
    j["total"] = p.total;
    j["fileName"] = p.fileName;
    j["cancelled"] = p.cancelled;
    return j;
}

void emit_batch_progress(const EventEmitter& emit, BatchProgress progress) {
    if (!emit) return;
    try {
        emit("batch-progress", serialize_batch_progress(progress));
    } catch (...) {
        // A progress event that cannot be sent changes nothing for the job.
    }
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// How a field behaves when its member is absent or null.
enum class Presence {
    Required,         // must be there, in both forms; null refused
    Defaulted,        // may be left out in both forms; null refused
    Optional,         // object form: absent means null; array form: must be there
    OptionalDefault,  // may be left out in both forms; null means absent
};

using FieldReader = std::function<std::optional<std::string>(const json&)>;

struct Field {
    const char* key;
    Presence presence;
    FieldReader read;  // null is handed to it only for the optional kinds
};

bool may_be_missing_from_object(Presence p) { return p != Presence::Required; }
bool may_be_missing_from_array(Presence p) {
    return p == Presence::Defaulted || p == Presence::OptionalDefault;
}

// Object form: members in the object's (ascending key) order, the first bad
// value ends the reading; then the first required field not seen. Array form:
// values by position; a short array reports the position of the first absent
// field that has no default; a long one its length, after the values.
std::optional<std::string> read_fields(const json& v, const std::string& structName,
                                       const std::vector<Field>& fields) {
    if (v.is_object()) {
        std::vector<bool> seen(fields.size(), false);
        for (auto it = v.begin(); it != v.end(); ++it) {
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
            if (i >= v.size()) {
                if (may_be_missing_from_array(fields[i].presence)) continue;
                return "invalid length " + std::to_string(i) + ", expected struct " + structName +
                       " with " + std::to_string(fields.size()) + " elements";
            }
            if (auto reason = fields[i].read(v[i])) return reason;
        }
        if (v.size() > fields.size()) {
            return "invalid length " + std::to_string(v.size()) + ", expected fewer elements in array";
        }
        return std::nullopt;
    }
    return invalid_type(v, "struct " + structName);
}

// An unsigned integer up to `max`, written without fraction or exponent.
Result<std::uint64_t> read_unsigned(const json& v, std::uint64_t max, const char* kind) {
    if (v.is_number_unsigned()) {
        std::uint64_t n = v.get<std::uint64_t>();
        if (n > max) return err("invalid value: integer `" + v.dump() + "`, expected " + kind);
        return n;
    }
    if (v.is_number_integer()) {
        std::int64_t n = v.get<std::int64_t>();
        if (n < 0 || static_cast<std::uint64_t>(n) > max) {
            return err("invalid value: integer `" + v.dump() + "`, expected " + kind);
        }
        return static_cast<std::uint64_t>(n);
    }
    return err(invalid_type(v, kind));
}

Result<std::uint8_t> read_u8(const json& v) {
    auto r = read_unsigned(v, 255, "u8");
    if (!r) return err(r.error());
    return static_cast<std::uint8_t>(*r);
}

Result<std::uint64_t> read_u128(const json& v) {
    return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u128");
}

template <typename T>
FieldReader into(T& target, Result<T> (*reader)(const json&)) {
    return [&target, reader](const json& v) -> std::optional<std::string> {
        auto r = reader(v);
        if (!r) return r.error();
        target = std::move(*r);
        return std::nullopt;
    };
}

template <typename T>
FieldReader into_optional(std::optional<T>& target, Result<T> (*reader)(const json&)) {
    return [&target, reader](const json& v) -> std::optional<std::string> {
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
FieldReader into_list(std::vector<T>& target, Result<T> (*reader)(const json&)) {
    return [&target, reader](const json& v) -> std::optional<std::string> {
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

}  // namespace

Result<BatchFileSummary> deserialize_batch_file_summary(const json& value) {
    BatchFileSummary r;
    using P = Presence;
    const std::vector<Field> fields = {
        {"filePath", P::Required, into(r.filePath, &read_string)},
        {"relPath", P::Required, into(r.relPath, &read_string)},
        {"fileName", P::Required, into(r.fileName, &read_string)},
        {"pageCount", P::Required, into(r.pageCount, &read_u64)},
        {"title", P::Required, into(r.title, &read_string)},
        {"language", P::Required, into(r.language, &read_string)},
        {"pdfUaPart", P::Required, into(r.pdfUaPart, &read_string)},
        {"isLikelyScanned", P::Required, into(r.isLikelyScanned, &read_bool)},
        {"hasStructTree", P::Defaulted, into(r.hasStructTree, &read_bool)},
        {"compliant", P::Required, into(r.compliant, &read_bool)},
        {"profileName", P::Required, into(r.profileName, &read_string)},
        {"failedRules", P::Required, into(r.failedRules, &read_u64)},
        {"failedChecks", P::Required, into(r.failedChecks, &read_u64)},
        {"autoFixableChecks", P::Required, into(r.autoFixableChecks, &read_u64)},
        {"manualChecks", P::Defaulted, into(r.manualChecks, &read_u64)},
        {"triageTier", P::Defaulted, into(r.triageTier, &read_string)},
        {"effortScore", P::Defaulted, into(r.effortScore, &read_u8)},
        {"topIssues", P::Required, into_list(r.topIssues, &read_string)},
        {"error", P::Optional, into_optional(r.error, &read_string)},
        {"fixedOutputPath", P::Optional, into_optional(r.fixedOutputPath, &read_string)},
        {"afterCompliant", P::Optional, into_optional(r.afterCompliant, &read_bool)},
        {"afterFailedRules", P::Optional, into_optional(r.afterFailedRules, &read_u64)},
        {"afterFailedChecks", P::Optional, into_optional(r.afterFailedChecks, &read_u64)},
        {"actionsApplied", P::Required, into_list(r.actionsApplied, &read_string)},
        {"ocrLinesAdded", P::OptionalDefault, into_optional(r.ocrLinesAdded, &read_u64)},
        {"visualDiffZero", P::Optional, into_optional(r.visualDiffZero, &read_bool)},
        {"visualDiffChangedPixels", P::Optional, into_optional(r.visualDiffChangedPixels, &read_u64)},
    };
    if (auto reason = read_fields(value, "BatchFileSummary", fields)) return err(*reason);
    return r;
}

Result<BatchScanReport> deserialize_batch_scan_report(const json& value) {
    BatchScanReport r;
    using P = Presence;
    const std::vector<Field> fields = {
        {"folderPath", P::Required, into(r.folderPath, &read_string)},
        {"flavour", P::Required, into(r.flavour, &read_string)},
        {"totalFiles", P::Required, into(r.totalFiles, &read_u64)},
        {"compliantFiles", P::Required, into(r.compliantFiles, &read_u64)},
        {"failingFiles", P::Required, into(r.failingFiles, &read_u64)},
        {"errorFiles", P::Required, into(r.errorFiles, &read_u64)},
        {"scannedFiles", P::Required, into(r.scannedFiles, &read_u64)},
        {"totalFailedChecks", P::Required, into(r.totalFailedChecks, &read_u64)},
        {"totalAutoFixableChecks", P::Required, into(r.totalAutoFixableChecks, &read_u64)},
        {"elapsedMs", P::Required, into(r.elapsedMs, &read_u128)},
        {"cancelled", P::Defaulted, into(r.cancelled, &read_bool)},
        {"files", P::Required, into_list(r.files, &deserialize_batch_file_summary)},
    };
    if (auto reason = read_fields(value, "BatchScanReport", fields)) return err(*reason);
    return r;
}

// ---------------------------------------------------------------------------

void recount_report_totals(BatchScanReport& report) {
    report.errorFiles = 0;
    report.compliantFiles = 0;
    report.failingFiles = 0;
    report.scannedFiles = 0;
    report.totalFailedChecks = 0;
    for (const auto& row : report.files) {
        if (row.error) {
            ++report.errorFiles;
            continue;
        }
        report.totalFailedChecks += effective_failed_checks(row);
        if (effectively_compliant(row)) {
            ++report.compliantFiles;
        } else {
            ++report.failingFiles;
            if (scanned_or_untagged(row)) ++report.scannedFiles;
        }
    }
}

}  // namespace tarvik
