/*
 * Turns a named page call into a run of one app command. ArgReader reads typed arguments from the
 * call's JSON and builds every error text in one format. Each cmd_ function reads its arguments in
 * order and calls the workspace, render, OCR or batch function behind it. command_table maps names
 * to these functions, and find_command looks them up. dispatch_command marks document changes as
 * running, runs the command on the command pool, answers the caller once, and may then warm the
 * engine after an undo or redo. Along the way, run_command records the analysed flavour and saves
 * the recovery journal.
 */
#include "shell/command_dispatch.h"

#include <chrono>
#include <exception>
#include <thread>

#include "batch/batch_autofix.h"
#include "batch/batch_ocr.h"
#include "batch/compliance_report.h"
#include "batch/folder_scan.h"
#include "ocr/ocr_command.h"
#include "shell/session_recovery.h"
#include "workspace/document_session.h"
#include "workspace/edit_commands.h"
#include "workspace/render_commands.h"
#include "common/paths.h"
#include "common/task_pool.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace tarvik {

// ---------------------------------------------------------------------------
// Argument reading

ArgReader::ArgReader(std::string command, const CommandPayload& payload)
    : command_(std::move(command)), payload_(payload) {}

// For example, key "page" in render_page gives "invalid args `page` for command `render_page`: "
// followed by the reason.
Error ArgReader::fail(const char* key, const std::string& reason) const {
    return err("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason);
}

// A present null is returned, not treated as missing, so the reader that follows fails on its
// type. Args that are not an object count as "missing".
Result<const json*> ArgReader::required(const char* key) const {
    if (payload_.rawBytes) {
        return fail(key, "command " + command_ + " expected a value for key " + key +
                             " but the IPC call used a bytes payload");
    }
    if (payload_.args.is_object()) {
        auto it = payload_.args.find(key);
        if (it != payload_.args.end()) return &*it;
    }
    return fail(key, "command " + command_ + " missing required key " + key);
}

// Unlike required, a null counts as absent. Both cases give a null pointer inside a successful
// Result.
Result<const json*> ArgReader::optional(const char* key) const {
    if (payload_.rawBytes) {
        return fail(key, "command " + command_ + " expected a value for key " + key +
                             " but the IPC call used a bytes payload");
    }
    if (payload_.args.is_object()) {
        auto it = payload_.args.find(key);
        if (it != payload_.args.end() && !it->is_null()) return &*it;
    }
    return static_cast<const json*>(nullptr);
}

Result<std::string> ArgReader::text(const char* key) const {
    // The error from required is already in fail's format, so it is passed on unwrapped; only the
    // reader's error is wrapped.
    auto v = required(key);
    if (!v) return err(v.error());
    auto r = read_string(**v);
    if (!r) return fail(key, r.error());
    return std::move(*r);
}

Result<std::optional<std::string>> ArgReader::opt_text(const char* key) const {
    auto v = optional(key);
    if (!v) return err(v.error());
    // A present value of the wrong type fails; it is never treated as absent.
    if (!*v) return std::optional<std::string>();
    auto r = read_string(**v);
    if (!r) return fail(key, r.error());
    return std::optional<std::string>(std::move(*r));
}

Result<std::optional<bool>> ArgReader::opt_bool(const char* key) const {
    auto v = optional(key);
    if (!v) return err(v.error());
    if (!*v) return std::optional<bool>();
    auto r = read_bool(**v);
    if (!r) return fail(key, r.error());
    return std::optional<bool>(*r);
}

Result<std::uint64_t> ArgReader::u64(const char* key) const {
    auto v = required(key);
    if (!v) return err(v.error());
    // The accepted range and forms are whatever read_u64 allows.
    auto r = read_u64(**v);
    if (!r) return fail(key, r.error());
    return *r;
}

Result<std::optional<std::uint64_t>> ArgReader::opt_u64(const char* key) const {
    auto v = optional(key);
    if (!v) return err(v.error());
    if (!*v) return std::optional<std::uint64_t>();
    auto r = read_u64(**v);
    if (!r) return fail(key, r.error());
    return std::optional<std::uint64_t>(*r);
}

Result<std::optional<std::uint16_t>> ArgReader::opt_u16(const char* key) const {
    auto v = optional(key);
    if (!v) return err(v.error());
    if (!*v) return std::optional<std::uint16_t>();
    // Values outside what read_u16 accepts fail here, instead of being narrowed later.
    auto r = read_u16(**v);
    if (!r) return fail(key, r.error());
    return std::optional<std::uint16_t>(*r);
}

Result<std::vector<std::string>> ArgReader::text_list(const char* key) const {
    // record_list applies read_string to each element.
    return record_list<std::string>(key, &read_string);
}

Result<std::vector<std::uint64_t>> ArgReader::u64_list(const char* key) const {
    return record_list<std::uint64_t>(key, &read_u64);
}

// The array must hold exactly four numbers. [0,0,1] fails with "invalid length 3, expected an
// array of length 4". [0,0,1,1,2] fails with "invalid length 5, expected fewer elements in array",
// but only after the first four are read, so a bad number among them is reported first.
Result<std::array<double, 4>> ArgReader::box(const char* key) const {
    auto v = required(key);
    if (!v) return err(v.error());
    const json& arr = **v;
    if (!arr.is_array()) return fail(key, invalid_type(arr, "an array of length 4"));
    std::array<double, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (i >= arr.size()) {
            return fail(key, "invalid length " + std::to_string(arr.size()) +
                                 ", expected an array of length 4");
        }
        auto r = read_f64(arr[i]);
        if (!r) return fail(key, r.error());
        out[i] = *r;
    }
    if (arr.size() > 4) {
        return fail(key, "invalid length " + std::to_string(arr.size()) +
                             ", expected fewer elements in array");
    }
    return out;
}

Result<std::optional<json>> ArgReader::any(const char* key) const {
    auto v = optional(key);
    if (!v) return err(v.error());
    if (!*v) return std::optional<json>();
    // The value is copied out of the payload, so the caller's result does not depend on the
    // payload living on.
    return std::optional<json>(**v);
}

// ---------------------------------------------------------------------------
// Commands: each reads its arguments in table order, then runs its body.

namespace {

// Declares both var_r and var in the enclosing function, so each name can be used once per
// function. The first failing argument returns its error, and the arguments after it are never
// read.
#define TRY_ARG(var, expr)                \
    auto var##_r = (expr);                \
    if (!var##_r) return err(var##_r.error()); \
    auto var = std::move(*var##_r)

// A path the page names (a file to open or write, a folder): a text that can
// name a file, read once here for every command that takes one.
Result<std::string> read_path_text(const json& value) {
    // A NUL byte in the text is refused, since file-system calls that take C strings would end the
    // name at that byte.
    auto text = read_string(value);
    if (text && text->find('\0') != std::string::npos) return err(kNulInPath);
    return text;
}

Result<JsonText> from_session(Result<DocumentSession> r) {
    // Errors pass through unchanged; a session is serialised only on success.
    if (!r) return err(r.error());
    return serialize_document_session(*r);
}

// The text of a command that answers a value built here.
template <Result<ordered_json> (*Run)(const ArgReader&, CommandContext&)>
Result<JsonText> as_text(const ArgReader& a, CommandContext& ctx) {
    // Adapts a command that builds an ordered_json into the table's JsonText signature.
    auto r = Run(a, ctx);
    if (!r) return err(r.error());
    return JsonText::of(*r);
}

Result<ordered_json> cmd_engine_ping(const ArgReader&, CommandContext& ctx) {
    // The ping result is wrapped as a JSON value; its type comes from engine_ping.
    auto r = engine_ping(ctx.state);
    if (!r) return err(r.error());
    return ordered_json(*r);
}

Result<ordered_json> cmd_peek_pending_open_files(const ArgReader&, CommandContext& ctx) {
    // The three pending-open commands work on the shared queue in AppState.pendingOpen, which the
    // constructor guarantees is never null.
    return peek_pending_open_files(*ctx.state.pendingOpen);
}

Result<ordered_json> cmd_ack_pending_open_files(const ArgReader& a, CommandContext& ctx) {
    // A missing or non-numeric upToId fails before the queue is touched.
    TRY_ARG(upToId, a.u64("upToId"));
    return ack_pending_open_files(*ctx.state.pendingOpen, upToId);
}

Result<ordered_json> cmd_take_pending_open_files(const ArgReader&, CommandContext& ctx) {
    return take_pending_open_files(*ctx.state.pendingOpen);
}

// A document just opened has nothing to export yet.
Result<JsonText> from_opened(CommandContext& ctx, Result<DocumentSession> r) {
    // A failed open records nothing and is passed on as is.
    if (r) ctx.state.record.note_opened(ctx.state.snapshots, r->snapshotId);
    return from_session(std::move(r));
}

Result<JsonText> cmd_open_document(const ArgReader& a, CommandContext& ctx) {
    // The path goes through read_path_text, so a NUL byte in it fails before anything is opened.
    TRY_ARG(path, a.record<std::string>("path", &read_path_text));
    TRY_ARG(flavour, a.opt_text("flavour"));
    return from_opened(ctx, open_document(ctx.state, path, flavour));
}

Result<JsonText> cmd_create_sample_document(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(flavour, a.opt_text("flavour"));
    return from_opened(ctx, create_sample_document(ctx.state, flavour));
}

Result<JsonText> cmd_current_session(const ArgReader&, CommandContext& ctx) {
    // The session is built from the state together with its own record.
    return current_session(ctx.state, ctx.state.record);
}

Result<ordered_json> cmd_keep_view_state(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(pageId, a.text("pageId"));
    TRY_ARG(seq, a.u64("seq"));
    TRY_ARG(view, a.any("view"));
    // A successful keep answers null; the page gets no value back.
    auto r = keep_view_state(ctx.state.record, pageId, seq, view);
    if (!r) return err(r.error());
    return ordered_json(nullptr);
}

Result<JsonText> cmd_revalidate(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(flavour, a.text("flavour"));
    return from_session(revalidate(ctx.state, flavour));
}

Result<ordered_json> cmd_render_page(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(page, a.u64("page"));
    TRY_ARG(width, a.opt_u16("width"));
    // Without a width, render_page chooses its own.
    auto r = render_page(ctx.state, page, width);
    if (!r) return err(r.error());
    return rendered_page_json(*r);
}

Result<ordered_json> cmd_render_thumbnails(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(pages, a.u64_list("pages"));
    TRY_ARG(width, a.opt_u16("width"));
    auto r = render_thumbnails(ctx.state, pages, width);
    if (!r) return err(r.error());
    // The array keeps the order in which render_thumbnails returns the pages.
    ordered_json arr = ordered_json::array();
    for (const auto& p : *r) arr.push_back(rendered_page_json(p));
    return arr;
}

Result<ordered_json> cmd_render_figure_crop(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(page, a.u64("page"));
    // The box must be exactly four numbers, as box() requires.
    TRY_ARG(normBox, a.box("normBox"));
    auto r = render_figure_crop(ctx.state, page, normBox);
    if (!r) return err(r.error());
    return ordered_json(*r);
}

Result<JsonText> cmd_mark_node_as_artifact(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(nodeId, a.text("nodeId"));
    TRY_ARG(flavour, a.opt_text("flavour"));
    return from_session(mark_node_as_artifact(ctx.state, nodeId, flavour));
}

Result<JsonText> cmd_mark_nodes_as_artifact(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(nodeIds, a.text_list("nodeIds"));
    TRY_ARG(flavour, a.opt_text("flavour"));
    return from_session(mark_nodes_as_artifact(ctx.state, nodeIds, flavour));
}

Result<JsonText> cmd_mark_untagged_as_artifact(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(page, a.opt_u64("page"));
    TRY_ARG(flavour, a.opt_text("flavour"));
    return from_session(mark_untagged_as_artifact(ctx.state, page, flavour));
}

Result<JsonText> cmd_change_node_tag(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(nodeId, a.text("nodeId"));
    TRY_ARG(newTag, a.text("newTag"));
    TRY_ARG(flavour, a.opt_text("flavour"));
    return from_session(change_node_tag(ctx.state, nodeId, newTag, flavour));
}

Result<JsonText> cmd_run_autofix(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(flavour, a.opt_text("flavour"));
    // Options may be any JSON value and are passed on unchecked; absent or null gives an empty
    // optional.
    TRY_ARG(options, a.any("options"));
    auto r = run_autofix(ctx.state, flavour, options);
    if (!r) return err(r.error());
    return serialize_autofix_result(*r);
}

Result<JsonText> cmd_run_offline_ocr_and_tag(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(flavour, a.opt_text("flavour"));
    TRY_ARG(langHint, a.opt_text("langHint"));
    TRY_ARG(layoutMode, a.opt_text("layoutMode"));
    TRY_ARG(rebuildAll, a.opt_bool("rebuildAll"));
    // The OCR run gets the emitter, so it can send events to the page while the command is still
    // running.
    auto r = run_offline_ocr_and_tag(ctx.state, ctx.emit, {flavour, langHint, layoutMode, rebuildAll});
    if (!r) return err(r.error());
    return serialize_ocr_autotag_result(*r);
}

Result<JsonText> cmd_reorder_nodes(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(parentId, a.text("parentId"));
    // orderedChildIds are read as a list of texts; checking them against the parent is left to
    // reorder_nodes.
    TRY_ARG(orderedChildIds, a.text_list("orderedChildIds"));
    TRY_ARG(flavour, a.opt_text("flavour"));
    return from_session(reorder_nodes(ctx.state, parentId, orderedChildIds, flavour));
}

Result<JsonText> cmd_update_table_cells(const ArgReader& a, CommandContext& ctx) {
    // Each update goes through its own record reader; the first bad record fails the command
    // before anything is changed.
    TRY_ARG(updates, a.record_list<TableCellUpdateInput>("updates", &read_table_cell_update));
    TRY_ARG(flavour, a.opt_text("flavour"));
    return from_session(update_table_cells(ctx.state, updates, flavour));
}

Result<JsonText> cmd_unwrap_layout_table(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(tableId, a.text("tableId"));
    TRY_ARG(flavour, a.opt_text("flavour"));
    return from_session(unwrap_layout_table(ctx.state, tableId, flavour));
}

Result<JsonText> cmd_update_figures(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(updates, a.record_list<FigureUpdateInput>("updates", &read_figure_update));
    TRY_ARG(flavour, a.opt_text("flavour"));
    return from_session(update_figures(ctx.state, updates, flavour));
}

Result<JsonText> cmd_update_form_fields(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(updates, a.record_list<FormFieldUpdateInput>("updates", &read_form_field_update));
    TRY_ARG(flavour, a.opt_text("flavour"));
    return from_session(update_form_fields(ctx.state, updates, flavour));
}

Result<ordered_json> cmd_search_document_text(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(query, a.text("query"));
    TRY_ARG(caseSensitive, a.opt_bool("caseSensitive"));
    // caseSensitive and maxMatches are both optional, and their defaults are left to
    // search_document_text.
    TRY_ARG(maxMatches, a.opt_u64("maxMatches"));
    auto r = search_document_text(ctx.state, query, caseSensitive, maxMatches);
    if (!r) return err(r.error());
    return ordered_json(*r);
}

Result<JsonText> cmd_update_metadata(const ArgReader& a, CommandContext& ctx) {
    // Every metadata field is optional, so a call may change any subset of them.
    TRY_ARG(title, a.opt_text("title"));
    TRY_ARG(language, a.opt_text("language"));
    TRY_ARG(displayDocTitle, a.opt_bool("displayDocTitle"));
    TRY_ARG(flavour, a.opt_text("flavour"));
    return from_session(update_metadata(ctx.state, title, language, displayDocTitle, flavour));
}

Result<JsonText> cmd_undo_edit(const ArgReader& a, CommandContext& ctx) {
    // The engine warm-up that may follow an undo or redo happens in dispatch_command, after the
    // answer.
    TRY_ARG(flavour, a.opt_text("flavour"));
    return from_session(undo_edit(ctx.state, flavour));
}

Result<JsonText> cmd_redo_edit(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(flavour, a.opt_text("flavour"));
    return from_session(redo_edit(ctx.state, flavour));
}

Result<ordered_json> cmd_export_pdf(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(destPath, a.record<std::string>("destPath", &read_path_text));
    // An empty before, meaning no current snapshot, never counts as exported. For example, if
    // before is "s3" and a change makes "s4" during the export, nothing is noted.
    const std::string before = ctx.state.snapshots.history_state().snapshotId;
    auto r = export_pdf(ctx.state, destPath);
    if (!r) return err(r.error());
    // Which snapshot was written is certain only when none replaced it
    // meanwhile; otherwise the document still counts as not exported.
    if (!before.empty() && ctx.state.snapshots.history_state().snapshotId == before) {
        ctx.state.record.note_exported(before);
    }
    return ordered_json(*r);
}

BatchServices batch_services(CommandContext& ctx) {
    // The batch functions get shared handles to the engine, renderer and cancel flag, so they keep
    // them alive while they run.
    return BatchServices{ctx.state.engine, ctx.state.renderer, ctx.state.batchCancel, ctx.emit};
}

Result<ordered_json> from_report(Result<BatchScanReport> r) {
    if (!r) return err(r.error());
    return serialize_batch_scan_report(std::move(*r));
}

Result<ordered_json> cmd_cancel_batch_job(const ArgReader&, CommandContext& ctx) {
    // Sets the shared flag, which running batch jobs observe; the call answers null at once.
    cancel_batch_job(*ctx.state.batchCancel);
    return ordered_json(nullptr);
}

Result<ordered_json> cmd_batch_scan_folder(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(folderPath, a.record<std::string>("folderPath", &read_path_text));
    TRY_ARG(flavour, a.opt_text("flavour"));
    TRY_ARG(recursive, a.opt_bool("recursive"));
    return from_report(batch_scan_folder(batch_services(ctx), folderPath, flavour, recursive));
}

Result<ordered_json> cmd_batch_autofix_folder(const ArgReader& a, CommandContext& ctx) {
    // The report comes back from the page and is deserialised here; a malformed report fails
    // before any file is written.
    TRY_ARG(report, a.record<BatchScanReport>("report", &deserialize_batch_scan_report));
    TRY_ARG(outputDir, a.record<std::string>("outputDir", &read_path_text));
    return from_report(batch_autofix_folder(batch_services(ctx), std::move(report), outputDir));
}

Result<ordered_json> cmd_batch_ocr_folder(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(report, a.record<BatchScanReport>("report", &deserialize_batch_scan_report));
    TRY_ARG(outputDir, a.record<std::string>("outputDir", &read_path_text));
    TRY_ARG(langHint, a.opt_text("langHint"));
    TRY_ARG(layoutMode, a.opt_text("layoutMode"));
    // The OCR options are grouped in the order they were read.
    return from_report(batch_ocr_folder(batch_services(ctx), std::move(report), outputDir, {langHint, layoutMode}));
}

Result<ordered_json> cmd_export_compliance_report(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(destPath, a.record<std::string>("destPath", &read_path_text));
    TRY_ARG(format, a.text("format"));
    TRY_ARG(reportTitle, a.text("reportTitle"));
    TRY_ARG(flavour, a.text("flavour"));
    // Each row is deserialised as a BatchFileSummary; the first bad row fails the whole export.
    TRY_ARG(rows, a.record_list<BatchFileSummary>("rows", &deserialize_batch_file_summary));
    auto r = export_compliance_report(ctx.state, destPath, format, reportTitle, flavour, rows);
    if (!r) return err(r.error());
    return ordered_json(*r);
}

Result<ordered_json> cmd_export_single_audit_report(const ArgReader& a, CommandContext& ctx) {
    TRY_ARG(destPath, a.record<std::string>("destPath", &read_path_text));
    TRY_ARG(format, a.text("format"));
    TRY_ARG(flavour, a.opt_text("flavour"));
    // The flavour is optional here, unlike in the compliance report.
    auto r = export_single_audit_report(ctx.state, destPath, format, flavour);
    if (!r) return err(r.error());
    return ordered_json(*r);
}

#undef TRY_ARG

}  // namespace

const std::vector<CommandEntry>& command_table() {
    // Built once on first use. Entries wrapped in as_text build a value here; the rest already
    // answer JsonText. Names must be unique, because find_command returns the first match.
    static const std::vector<CommandEntry> table = {
        {"engine_ping", &as_text<&cmd_engine_ping>},
        {"peek_pending_open_files", &as_text<&cmd_peek_pending_open_files>},
        {"ack_pending_open_files", &as_text<&cmd_ack_pending_open_files>},
        {"take_pending_open_files", &as_text<&cmd_take_pending_open_files>},
        {"open_document", &cmd_open_document},
        {"create_sample_document", &cmd_create_sample_document},
        {"revalidate", &cmd_revalidate},
        {"render_page", &as_text<&cmd_render_page>},
        {"render_thumbnails", &as_text<&cmd_render_thumbnails>},
        {"render_figure_crop", &as_text<&cmd_render_figure_crop>},
        {"mark_node_as_artifact", &cmd_mark_node_as_artifact},
        {"mark_nodes_as_artifact", &cmd_mark_nodes_as_artifact},
        {"mark_untagged_as_artifact", &cmd_mark_untagged_as_artifact},
        {"change_node_tag", &cmd_change_node_tag},
        {"run_autofix", &cmd_run_autofix},
        {"run_offline_ocr_and_tag", &cmd_run_offline_ocr_and_tag},
        {"reorder_nodes", &cmd_reorder_nodes},
        {"update_table_cells", &cmd_update_table_cells},
        {"unwrap_layout_table", &cmd_unwrap_layout_table},
        {"update_figures", &cmd_update_figures},
        {"update_form_fields", &cmd_update_form_fields},
        {"search_document_text", &as_text<&cmd_search_document_text>},
        {"update_metadata", &cmd_update_metadata},
        {"cancel_batch_job", &as_text<&cmd_cancel_batch_job>},
        {"batch_scan_folder", &as_text<&cmd_batch_scan_folder>},
        {"batch_autofix_folder", &as_text<&cmd_batch_autofix_folder>},
        {"batch_ocr_folder", &as_text<&cmd_batch_ocr_folder>},
        {"export_compliance_report", &as_text<&cmd_export_compliance_report>},
        {"export_single_audit_report", &as_text<&cmd_export_single_audit_report>},
        {"undo_edit", &cmd_undo_edit},
        {"redo_edit", &cmd_redo_edit},
        {"export_pdf", &as_text<&cmd_export_pdf>},
        {"current_session", &cmd_current_session},
        {"keep_view_state", &as_text<&cmd_keep_view_state>},
    };
    return table;
}

const CommandEntry* find_command(std::string_view name) {
    // A linear scan; comparing sizes first rejects most names cheaply. The returned pointer points
    // into the static table and stays valid for the program's life.
    for (const auto& e : command_table()) {
        if (e.name.size() == name.size() && e.name == name) return &e;
    }
    return nullptr;
}

std::string command_not_found_text(const std::string& name) {
    return "Command " + name + " not found";
}

Result<JsonText> run_command(const CommandEntry& entry, const CommandPayload& payload, AppState& state,
                             const EventEmitter& emit) {
    // The reader keeps its own copy of the name for its error texts.
    ArgReader args(std::string(entry.name), payload);
    CommandContext ctx{state, emit};
    Result<JsonText> answer = entry.run(args, ctx);
    if (answer && !payload.rawBytes) {
        // The flavour is recorded only for a successful call with JSON args; a bytes payload or a
        // failure leaves the record as it was.
        if (auto flavour = analysed_flavour(entry.name, payload.args)) state.record.note_flavour(*flavour);
    }
    // On disk before the change counts as ended and before the page hears
    // of it; a failed change may have moved the history too (an open that
    // failed after its reset).
    if (state.keepRecoveryJournal.load() &&
        (is_document_change_command(entry.name) || entry.name == "revalidate")) {
        // The journal is saved after both successful and failed changes. This happens before
        // run_command returns, and so before dispatch_command answers the page.
        save_recovery_journal(state.snapshots, state.record);
    }
    return answer;
}

namespace {

// How long the user must leave the engine alone after an undo or redo before
// it reads the snapshot made current: a quick series of undos costs one read,
// at the end.
constexpr std::chrono::milliseconds kEngineWarmupPause{1500};

// The pause runs on the pool thread after the page already has its answer, so it never delays the
// undo or redo itself. The warm-up is taken before the sleep; with nothing pending, there is no
// sleep.
void warm_engine_after_pause(AppState& state) {
    if (!state.warmEngineWhenIdle.load()) return;
    auto warmup = state.snapshots.take_engine_warmup();
    if (!warmup) return;
    std::this_thread::sleep_for(kEngineWarmupPause);
    warm_engine(state, *warmup);
}

}  // namespace

// An unknown name returns false without calling respond, so the caller must answer it, for
// instance with command_not_found_text.
bool dispatch_command(std::shared_ptr<AppState> state, const std::string& name,
                      CommandPayload payload, Responder respond, EventEmitter emit) {
    const CommandEntry* entry = find_command(name);
    if (!entry) return false;
    // A change of the open document counts as running from the call on (a
    // page that starts again waits for it) until it has ended either way.
    SessionRecord* change = is_document_change_command(entry->name) ? &state->record : nullptr;
    // begin_change runs on the calling thread before the task is queued, so the change already
    // counts as running when this call returns.
    if (change) change->begin_change();
    auto task = [entry, change, state = std::move(state), payload = std::move(payload),
                 respond = std::move(respond), emit = std::move(emit)]() {
        // A placeholder only; each branch of the try block below overwrites it.
        Result<JsonText> answer = err("");
        // Exceptions are turned into error answers here, so the pool thread never sees them and
        // respond is still called.
        try {
            answer = run_command(*entry, payload, *state, emit);
        } catch (const std::exception& e) {
            answer = err("Command " + std::string(entry->name) + " failed: " + e.what());
        } catch (...) {
            answer = err("Command " + std::string(entry->name) + " failed");
        }
        // The change is ended before the answer, so a page reacting to the answer no longer sees
        // it running.
        if (change) change->end_change();
        // Every call is answered exactly once.
        respond(std::move(answer));
        // Runs after respond, so the warm-up pause adds nothing to the undo or redo answer.
        if (entry->name == "undo_edit" || entry->name == "redo_edit") warm_engine_after_pause(*state);
    };
    try {
        command_pool().spawn(std::move(task));
    } catch (...) {
        // If queuing fails, the task never runs, so its change is ended here. The exception is
        // passed on, and respond is not called.
        if (change) change->end_change();
        throw;
    }
    return true;
}

}  // namespace tarvik
