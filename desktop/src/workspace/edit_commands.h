// The edit pipeline and every structure-editing command. The back end never
// edits a PDF itself: it names the current snapshot as input and a fresh file
// in the session folder as output, sends one engine request, checks the
// guarded rewrites for visual changes, commits the output as the next
// snapshot and re-analyses it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "workspace/document_context.h"
#include "workspace/document_session.h"
#include "workspace/edit_commands_records.h"
#include "render/pdfium_renderer.h"
#include "common/result.h"

namespace tarvik {

// One run of the pipeline.
struct EditRequest {
    std::string prefix;  // output file "{prefix}-{32 hex}.pdf"
    std::string method;  // engine method
    // The request members besides "inputPath" and "outputPath"; called once
    // the current snapshot is known.
    std::function<nlohmann::json(const SnapshotToken&)> members;
    // Guarded rewrites: the visual safety check's label.
    std::optional<std::string> visualLabel;
};

struct EditOutcome {
    DocumentSession session;  // without editSummary
    nlohmann::json engineResult;
    std::optional<VisualDiffSummary> visualDiff;
};

Result<EditOutcome> run_edit_pipeline(DocumentContext& state, const std::string& flavour,
                                      const EditRequest& request);

// What a job that writes the output file answers.
struct EditJobResult {
    nlohmann::json engineResult;
    std::optional<VisualDiffSummary> visualDiff;
};
using EditJob = std::function<Result<EditJobResult>(const SnapshotToken& snapshot,
                                                    const std::filesystem::path& output)>;

// The pipeline around a job that makes the output itself (one engine request
// and the visual check in run_edit_pipeline; several steps in the OCR
// auto-tag job): the current snapshot, a fresh "{prefix}-{32 hex}.pdf", the
// job, the commit and the re-analysis. The job's error is answered unchanged
// and whatever it left stays until the session folder goes.
Result<EditOutcome> run_edit_job(DocumentContext& state, const std::string& flavour,
                                 const std::string& prefix, const EditJob& job);

// "{sessionDir}/{prefix}-{32 hex}.pdf"
std::filesystem::path edit_output_path(const SnapshotStore& store, const std::string& prefix);

// The count rule: the member when it is a JSON integer 0..2^64-1 written
// without fraction or exponent, else 0 (also when the result is no object).
std::uint64_t read_count(const nlohmann::json& result, const char* member);

// "2" when the profile, lower-cased, contains "ua2"; else "1".
std::string target_part_for(const std::string& flavour);

// Structure edits.
Result<DocumentSession> mark_node_as_artifact(DocumentContext& state, const std::string& nodeId,
                                              const std::optional<std::string>& flavour);
Result<DocumentSession> mark_nodes_as_artifact(DocumentContext& state,
                                               const std::vector<std::string>& nodeIds,
                                               const std::optional<std::string>& flavour);
Result<DocumentSession> change_node_tag(DocumentContext& state, const std::string& nodeId,
                                        const std::string& newTag,
                                        const std::optional<std::string>& flavour);
Result<DocumentSession> reorder_nodes(DocumentContext& state, const std::string& parentId,
                                      const std::vector<std::string>& orderedChildIds,
                                      const std::optional<std::string>& flavour);
Result<DocumentSession> unwrap_layout_table(DocumentContext& state, const std::string& tableId,
                                            const std::optional<std::string>& flavour);
Result<DocumentSession> update_metadata(DocumentContext& state, const std::optional<std::string>& title,
                                        const std::optional<std::string>& language,
                                        const std::optional<bool>& displayDocTitle,
                                        const std::optional<std::string>& flavour);

// Read-only search of the current snapshot.
Result<nlohmann::json> search_document_text(DocumentContext& state, const std::string& query,
                                            const std::optional<bool>& caseSensitive,
                                            const std::optional<std::uint64_t>& maxMatches);

// Guarded rewrites.
struct AutofixResult {
    DocumentSession session;
    nlohmann::json autofix;  // the engine's result, unchanged
    VisualDiffSummary visualDiff;
};
// {"session", "autofix", "visualDiff"}.
JsonText serialize_autofix_result(const AutofixResult& r);

Result<AutofixResult> run_autofix(DocumentContext& state, const std::optional<std::string>& flavour,
                                  const std::optional<nlohmann::json>& options);
Result<DocumentSession> mark_untagged_as_artifact(DocumentContext& state,
                                                  const std::optional<std::uint64_t>& page,
                                                  const std::optional<std::string>& flavour);

// Table, figure and form-field updates.
Result<DocumentSession> update_table_cells(DocumentContext& state,
                                           const std::vector<TableCellUpdateInput>& updates,
                                           const std::optional<std::string>& flavour);
Result<DocumentSession> update_figures(DocumentContext& state,
                                       const std::vector<FigureUpdateInput>& updates,
                                       const std::optional<std::string>& flavour);
Result<DocumentSession> update_form_fields(DocumentContext& state,
                                           const std::vector<FormFieldUpdateInput>& updates,
                                           const std::optional<std::string>& flavour);

}  // namespace tarvik
