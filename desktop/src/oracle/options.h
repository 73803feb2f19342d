// Inputs of a corpus QA oracle run: the command line, the repository root
// fixed at build time, the corpus folder check, the frozen manifest of
// expected files and the corpus walk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/result.h"

namespace tarvik::oracle {

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // corpus folder missing, or a gate fired
inline constexpr int kExitUsage = 2;    // usage or manifest error
inline constexpr int kExitFatal = 101;  // fatal stop of the engine run or report write

// Repository-relative locations of the corpora and their manifests.
inline constexpr const char* kCorpusUa1 = "qa/corpus/verapdf-corpus/PDF_UA-1";
inline constexpr const char* kCorpusUa2 = "qa/corpus/verapdf-corpus/PDF_UA-2";
inline constexpr const char* kManifestUa1 = "qa/corpus/expected-ua1.txt";
inline constexpr const char* kManifestUa2 = "qa/corpus/expected-ua2.txt";

// Sets of texts ordered by the bytes of their UTF-8 text.
using TextSet = std::set<std::string>;

struct OracleOptions {
    std::filesystem::path corpusDir;
    std::string flavour = "ua1";
    std::filesystem::path reportPath;
    std::uint64_t minFiles = 1;
    bool minFilesGiven = false;
    std::uint64_t maxSkippedDiffs = 0;
    TextSet allowSkipDiff;
    std::optional<std::string> expectedManifestArg;
    bool allowPartialCorpus = false;
    bool allowFailures = false;
    // Completed by the manifest step.
    std::optional<std::filesystem::path> expectedManifest;
    TextSet manifestEntries;
    std::uint64_t minFilesRequired = 1;
};

// The repository folder: the parent of the desktop project folder recorded
// at build time.
std::filesystem::path repo_root();

// "+"? digits, 0 ..= 2^64 - 1; nothing else.
std::optional<std::uint64_t> parse_unsigned(const std::string& text);

// Reads the arguments after the program name and fills in the defaults
// relative to `root`. A flavour other than "ua1", "ua2" or "wcag22" is a
// usage error. The error is the complete message for the standard
// error stream (with its line feed); its exit status is kExitUsage.
Result<OracleOptions> parse_oracle_args(const std::vector<std::string>& args,
                                        const std::filesystem::path& root);

// Fails with "Corpus dir does not exist: {}\n" (exit status kExitFailed) when
// the metadata of the corpus folder cannot be read.
Status check_corpus_dir(const OracleOptions& options);

// The manifest to read, if any (first rule that applies).
std::optional<std::filesystem::path> resolve_manifest(const OracleOptions& options,
                                                      const std::filesystem::path& root);

// The entries of a manifest file, or the complete error message (with its
// line feed; exit status kExitUsage) when it cannot be read, is not UTF-8 or
// has no entry.
Result<TextSet> read_manifest(const std::filesystem::path& manifest);

// Resolves and reads the manifest into `options`; prints the "Loaded" line.
Status load_manifest(OracleOptions& options, const std::filesystem::path& root,
                     std::ostream& out);

// Appends every PDF below `dir` in walk order: entries sorted by the bytes of
// their names, folders (also through links) walked depth first where they
// stand, each folder (device and inode) walked only where it is first met.
// Never fails; folders and entries that cannot be read are skipped.
void collect_corpus_pdfs(const std::filesystem::path& dir,
                         std::vector<std::filesystem::path>& out);

// True when the name's extension is "pdf" in any ASCII case.
bool has_pdf_extension(const std::string& file_name);

// The path below the corpus folder, as text with slashes.
std::string rel_path_of(const std::filesystem::path& corpus_dir,
                        const std::filesystem::path& full_path);
// The relPath up to its first slash.
std::string section_of(const std::string& rel_path);
// "pass", "fail" or "other" from the file name.
std::string expected_of(const std::filesystem::path& full_path);

// The path as text, ill-formed UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace tarvik::oracle
