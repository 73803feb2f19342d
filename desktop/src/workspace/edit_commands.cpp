/*
 * Turns each structure-editing command into one run of a shared pipeline that writes a new
 * snapshot and analyses it again. A command builds an EditRequest (output prefix, engine method, a
 * function giving the request members, and an optional visual-check label). run_edit_pipeline
 * wraps that request in a job for run_edit_job, which checks the profile, takes the current
 * snapshot, runs the job against a fresh output file, commits that file and calls
 * reanalyze_current. Commands that report counts fill the session's editSummary from the engine
 * result through read_count. search_document_text alone sends a request without writing or
 * committing anything.
 */
#include "workspace/edit_commands.h"

#include "engine/engine_bridge.h"
#include "engine/engine_results.h"
#include "common/display_name.h"
#include "common/language_tag.h"
#include "common/utf8_text.h"
#include "common/uuid.h"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace tarvik {

// The random hex part gives each run its own file name in the session folder. For example, prefix
// "retag" yields "retag-<32 hex>.pdf".
fs::path edit_output_path(const SnapshotStore& store, const std::string& prefix) {
    return store.sessionDir() / (prefix + "-" + random_hex32() + ".pdf");
}

// Only JSON integers count. {"updated": 3} gives 3, {"updated": -2} gives 0, and {"updated": 2.0}
// or {"updated": "3"} give 0. A missing member or a result that is not an object also gives 0.
// Unsigned is tested first because nlohmann's is_number_integer is true for unsigned values as
// well.
std::uint64_t read_count(const json& result, const char* member) {
    if (!result.is_object()) return 0;
    auto it = result.find(member);
    if (it == result.end()) return 0;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer()) {
        std::int64_t v = it->get<std::int64_t>();
        return v < 0 ? 0 : static_cast<std::uint64_t>(v);
    }
    return 0;
}

// The default "ua1" gives "1", and "UA2" lower-cases to "ua2" and gives "2". A hyphenated "ua-2"
// does not contain "ua2", so it gives "1".
std::string target_part_for(const std::string& flavour) {
    // Lower-casing by the Unicode rules maps only the ASCII letters U and A
    // onto "u" and "a", so ASCII lower-casing decides the same.
    std::string lower = flavour;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower.find("ua2") != std::string::npos ? "2" : "1";
}

namespace {

// The engine names the working copy it was given; the user knows the
// document by the path they opened, read as the desktop shows file names
// (as an open's errors say it).
std::string named_as_opened(const DocumentContext& state, const SnapshotToken& token,
                            const std::string& error) {
    // With no original path recorded, the engine's error passes through unchanged. Otherwise,
    // occurrences of the working copy's path in the message are replaced by the opened file's
    // shown name.
    auto original = state.snapshots.original_path();
    if (!original) return error;
    return replace_all(error, path_to_string(token.path), shown_name(*original));
}

}  // namespace

// The order matters. The job writes only to the fresh output file, and the history changes only at
// the commit. If the re-analysis fails after the commit, the commit stands and its error is what
// the caller gets. The returned session has no editSummary; callers that report counts add one
// from engineResult.
Result<EditOutcome> run_edit_job(DocumentContext& state, const std::string& flavour,
                                 const std::string& prefix, const EditJob& job) {
    // Checked before anything is written: a profile the engine does not know
    // would be refused only by the analysis after the commit, leaving the
    // change made and the caller told it was refused.
    if (auto known = check_flavour(flavour); !known) return err(known.error());
    auto token = state.snapshots.current_snapshot();
    if (!token) return err(token.error());
    fs::path output = edit_output_path(state.snapshots, prefix);
    auto made = job(*token, output);
    // Job errors name the working copy, so they are rewritten to the document the user opened.
    // Commit and re-analysis errors are passed on as they are.
    if (!made) return err(named_as_opened(state, *token, made.error()));
    // This runs only after the job succeeded, so a failed job leaves the current snapshot where it
    // was.
    auto committed = state.snapshots.commit_snapshot(*token, output);
    if (!committed) return err(committed.error());
    // This analyses the snapshot just committed, under the same profile that was checked above.
    auto session = reanalyze_current(state, flavour);
    if (!session) return err(session.error());
    return EditOutcome{std::move(*session), std::move(made->engineResult), made->visualDiff};
}

// This builds the job for a request that needs one engine call. The request's members function is
// called with the current snapshot, the input and output paths are added, the request is sent,
// and, for guarded rewrites only, the input is compared visually with the output.
Result<EditOutcome> run_edit_pipeline(DocumentContext& state, const std::string& flavour,
                                      const EditRequest& request) {
    return run_edit_job(state, flavour, request.prefix,
                        [&](const SnapshotToken& token, const fs::path& output) -> Result<EditJobResult> {
        json params = request.members ? request.members(token) : json::object();
        // A members function that returns an array or scalar is replaced by an empty object.
        // Indexing with a string key on those types would throw in nlohmann::json.
        if (!params.is_object()) params = json::object();
        // The two paths are set after the members, so a members function cannot redirect the input
        // or the output.
        params["inputPath"] = path_to_string(token.path);
        params["outputPath"] = path_to_string(output);
        auto result = send_engine_request(*state.engine, request.method, std::move(params));
        // A failing engine's leftover output stays until the session folder goes.
        if (!result) return err(result.error());
        std::optional<VisualDiffSummary> diff;
        // Only guarded rewrites carry a visualLabel. The check compares the snapshot read with the
        // file written, using the engine's page count recorded with the snapshot, and its failure
        // fails the whole edit before the commit.
        if (request.visualLabel) {
            auto checked = verify_visual_safety(*state.renderer, token.path, output, *request.visualLabel,
                                                token.enginePages);
            if (!checked) return err(checked.error());
            diff = *checked;
        }
        return EditJobResult{std::move(*result), diff};
    });
}

namespace {

// This is for edits whose members are fixed up front: no visual check, and the engine result and
// visual diff are dropped. The lambda owns the moved members and returns a copy on each call.
Result<DocumentSession> simple_edit(DocumentContext& state, const std::optional<std::string>& flavour,
                                    std::string prefix, std::string method, json members) {
    EditRequest req{std::move(prefix), std::move(method),
                    [m = std::move(members)](const SnapshotToken&) { return m; }, std::nullopt};
    auto out = run_edit_pipeline(state, flavour_or_default(flavour), req);
    if (!out) return err(out.error());
    return std::move(out->session);
}

}  // namespace

Result<DocumentSession> mark_node_as_artifact(DocumentContext& state, const std::string& nodeId,
                                              const std::optional<std::string>& flavour) {
    return simple_edit(state, flavour, "artifact", "markArtifact", json{{"nodeId", nodeId}});
}

Result<DocumentSession> mark_nodes_as_artifact(DocumentContext& state,
                                               const std::vector<std::string>& nodeIds,
                                               const std::optional<std::string>& flavour) {
    // An empty selection is refused before the snapshot is read or anything is sent to the engine.
    if (nodeIds.empty()) return err("Select at least one structure block to mark as /Artifact.");
    // This uses the same engine method as the single-node command, with "nodeIds" in place of
    // "nodeId".
    return simple_edit(state, flavour, "artifact_batch", "markArtifact",
                       json{{"nodeIds", nodeIds}});
}

Result<DocumentSession> change_node_tag(DocumentContext& state, const std::string& nodeId,
                                        const std::string& newTag,
                                        const std::optional<std::string>& flavour) {
    return simple_edit(state, flavour, "retag", "changeNodeTag",
                       json{{"newTag", newTag}, {"nodeId", nodeId}});
}

Result<DocumentSession> reorder_nodes(DocumentContext& state, const std::string& parentId,
                                      const std::vector<std::string>& orderedChildIds,
                                      const std::optional<std::string>& flavour) {
    return simple_edit(state, flavour, "reorder", "reorder",
                       json{{"orderedChildIds", orderedChildIds}, {"parentId", parentId}});
}

Result<DocumentSession> unwrap_layout_table(DocumentContext& state, const std::string& tableId,
                                            const std::optional<std::string>& flavour) {
    EditRequest req{"unwrap_table", "unwrapTable",
                    [&](const SnapshotToken&) { return json{{"tableId", tableId}}; }, std::nullopt};
    auto out = run_edit_pipeline(state, flavour_or_default(flavour), req);
    if (!out) return err(out.error());
    // The count comes from the engine's "unwrappedNodes" member, and it is 0 when that member is
    // missing or not an integer.
    out->session.editSummary = json{{"unwrappedNodes", read_count(out->engineResult, "unwrappedNodes")}};
    return std::move(out->session);
}

Result<DocumentSession> update_metadata(DocumentContext& state, const std::optional<std::string>& title,
                                        const std::optional<std::string>& language,
                                        const std::optional<bool>& displayDocTitle,
                                        const std::optional<std::string>& flavour) {
    // The profile is resolved once, so that targetPart and the re-analysis agree. With no flavour
    // given, "ua1" gives targetPart "1".
    std::string profile = flavour_or_default(flavour);
    json members = json::object();
    // Each omitted setting is sent as JSON null rather than left out, so all four members are
    // always present.
    members["displayDocTitle"] = displayDocTitle ? json(*displayDocTitle) : json(nullptr);
    members["language"] = language ? json(*language) : json(nullptr);
    members["targetPart"] = target_part_for(profile);
    members["title"] = title ? json(*title) : json(nullptr);
    return simple_edit(state, profile, "metadata", "updateMetadata", std::move(members));
}

Result<json> search_document_text(DocumentContext& state, const std::string& query,
                                  const std::optional<bool>& caseSensitive,
                                  const std::optional<std::uint64_t>& maxMatches) {
    // This does not go through the pipeline: no output file is made and no snapshot is committed.
    // The engine result is answered unchanged.
    auto token = state.snapshots.current_snapshot();
    if (!token) return err(token.error());
    // The defaults are case-insensitive search and at most 200 matches. The snapshot is named
    // under "path", not "inputPath".
    json params = {{"caseSensitive", caseSensitive.value_or(false)},
                   {"maxMatches", maxMatches.value_or(200)},
                   {"path", path_to_string(token->path)},
                   {"query", query}};
    return send_engine_request(*state.engine, "searchText", std::move(params));
}

JsonText serialize_autofix_result(const AutofixResult& r) {
    return JsonObjectWriter()
        .add("session", serialize_document_session(r.session))
        .add("autofix", ordered_json(r.autofix))
        .add("visualDiff", serialize_visual_diff(r.visualDiff))
        .finish();
}

Result<AutofixResult> run_autofix(DocumentContext& state, const std::optional<std::string>& flavour,
                                  const std::optional<json>& options) {
    std::string profile = flavour_or_default(flavour);
    // The lambda captures by reference. This is sound only because run_edit_pipeline calls it
    // before this function returns.
    EditRequest req{"autofix", "autofix",
                    [&](const SnapshotToken&) {
                        // Options that are missing or not an object become an empty object. A
                        // string "language" is replaced by what autofix_language returns for it.
                        json opts = options && options->is_object() ? *options : json::object();
                        if (auto lang = opts.find("language"); lang != opts.end() && lang->is_string()) {
                            *lang = autofix_language(lang->get<std::string>());
                        }
                        // Always named: without the option the engine would take the
                        // title from the name of the snapshot it reads, the program's own.
                        if (!opts.contains("sourceFileName")) {
                            auto original = state.snapshots.original_path();
                            fs::path name = original ? original->filename() : fs::path();
                            // A path with no usable last component (empty, "." or "..") sends null
                            // instead of a name.
                            const bool named = !name.empty() && name != "." && name != "..";
                            opts["sourceFileName"] = named ? json(display_name(name)) : json(nullptr);  // the name as shown
                        }
                        return json{{"flavour", profile}, {"options", std::move(opts)}};
                    },
                    std::string("Auto-Fix")};
    auto out = run_edit_pipeline(state, profile, req);
    if (!out) return err(out.error());
    return AutofixResult{std::move(out->session), std::move(out->engineResult),
                         out->visualDiff.value_or(VisualDiffSummary{})};
}

Result<DocumentSession> mark_untagged_as_artifact(DocumentContext& state,
                                                  const std::optional<std::uint64_t>& page,
                                                  const std::optional<std::string>& flavour) {
    EditRequest req{"untagged_artifact", "markUntaggedArtifact",
                    [&](const SnapshotToken&) {
                        // A missing page is sent as JSON null, not omitted.
                        return json{{"page", page ? json(*page) : json(nullptr)}};
                    },
                    std::string("Mark Untagged as Artifact")};
    auto out = run_edit_pipeline(state, flavour_or_default(flavour), req);
    if (!out) return err(out.error());
    // The summary member is named "wrappedUntagged", but it is read from the engine's
    // "wrappedCount".
    out->session.editSummary = json{{"wrappedUntagged", read_count(out->engineResult, "wrappedCount")}};
    return std::move(out->session);
}

namespace {

template <typename T>
json updates_param(const std::vector<T>& updates, json (*to_params)(const T&)) {
    json arr = json::array();
    for (const auto& u : updates) arr.push_back(to_params(u));
    return arr;
}

}  // namespace

Result<DocumentSession> update_table_cells(DocumentContext& state,
                                           const std::vector<TableCellUpdateInput>& updates,
                                           const std::optional<std::string>& flavour) {
    return simple_edit(state, flavour, "tables", "updateTables",
                       json{{"updates", updates_param(updates, &table_cell_update_params)}});
}

Result<DocumentSession> update_figures(DocumentContext& state,
                                       const std::vector<FigureUpdateInput>& updates,
                                       const std::optional<std::string>& flavour) {
    return simple_edit(state, flavour, "figures", "updateFigures",
                       json{{"updates", updates_param(updates, &figure_update_params)}});
}

Result<DocumentSession> update_form_fields(DocumentContext& state,
                                           const std::vector<FormFieldUpdateInput>& updates,
                                           const std::optional<std::string>& flavour) {
    // The members are built once, before the pipeline runs, and the lambda returns a copy of them.
    json members = {{"updates", updates_param(updates, &form_field_update_params)}};
    EditRequest req{"forms", "updateFormFields",
                    [&](const SnapshotToken&) { return members; }, std::nullopt};
    auto out = run_edit_pipeline(state, flavour_or_default(flavour), req);
    if (!out) return err(out.error());
    const json& r = out->engineResult;
    // "applied" is read from the engine's "updated" member. The other two counts keep their names,
    // and each is 0 when missing.
    out->session.editSummary = json{{"applied", read_count(r, "updated")},
                                    {"taggedApplied", read_count(r, "taggedApplied")},
                                    {"tooltipApplied", read_count(r, "tooltipApplied")}};
    return std::move(out->session);
}

}  // namespace tarvik
