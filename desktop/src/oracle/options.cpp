/*
 * Builds OracleOptions from the command line and completes it for the run. parse_oracle_args fills
 * the flags and defaults and sets minFilesRequired to minFiles; load_manifest later resolves the
 * expected manifest, reads its entries and raises minFilesRequired to their number.
 * collect_corpus_pdfs walks the corpus folder with POSIX directory and stat calls, and
 * rel_path_of, section_of and expected_of derive each file's relative path, section and expected
 * verdict from its path. File reads and the walk check the file type before reading so that FIFOs
 * and devices cannot block the run.
 */
#include "oracle/options.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/paths.h"
#include "common/build_info.h"
#include "engine/engine_results.h"
#include "oracle/text.h"

namespace fs = std::filesystem;

namespace tarvik::oracle {

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

// The has_relative_path test ends the loop at a bare root such as "/", whose filename is also
// empty.
fs::path repo_root() {
    fs::path project = project_dir();
    // "desktop/" would otherwise give "desktop" as its parent.
    while (!project.empty() && project.has_relative_path() && project.filename().empty()) {
        project = project.parent_path();
    }
    return project.parent_path();
}

// Accepts at most one leading '+'; "+" alone and "" give nothing, and signs, spaces or other
// characters anywhere fail the whole text.
std::optional<std::uint64_t> parse_unsigned(const std::string& text) {
    std::size_t i = 0;
    if (!text.empty() && text[0] == '+') i = 1;
    if (i >= text.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Rejects the digit that would pass UINT64_MAX: with value 1844674407370955161, digit 5
        // passes because (UINT64_MAX - 5) / 10 equals value, giving exactly UINT64_MAX, while
        // digit 6 fails.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

Result<OracleOptions> parse_oracle_args(const std::vector<std::string>& args,
                                        const fs::path& root) {
    // Every argument is checked before any is acted on, so one bad argument fails the run whatever
    // its position.
    for (const auto& arg : args) {
        if (!is_valid_utf8(arg)) {
            return err("Argument is not valid Unicode: " + utf8_lossy(arg) + "\n");
        }
    }
    OracleOptions o;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_next = i + 1 < args.size();
        // The following argument is always taken as the value and skipped; a repeated option keeps
        // the last value.
        if (a == "--min-files" || a == "--max-skipped-diffs") {
            std::optional<std::uint64_t> v;
            if (has_next) v = parse_unsigned(args[i + 1]);
            if (!v) return err("Invalid or missing value for " + a + "\n");
            if (a == "--min-files") {
                o.minFiles = *v;
                o.minFilesGiven = true;
            } else {
                o.maxSkippedDiffs = *v;
            }
            ++i;
        } else if (a == "--allow-skip-diff" || a == "--expected-manifest") {
            // Any text with a non-white-space character is taken, even one beginning with "--".
            if (!has_next || !has_non_white_space(args[i + 1])) {
                return err("Missing value for " + a + "\n");
            }
            if (a == "--allow-skip-diff") {
                // Slashes make the entry comparable with rel_path_of output, which converts the
                // same way; repeated uses add to the set.
                o.allowSkipDiff.insert(backslashes_to_slashes(args[i + 1]));
            } else {
                o.expectedManifestArg = args[i + 1];
            }
            ++i;
        } else if (a == "--allow-partial-corpus") {
            o.allowPartialCorpus = true;
        } else if (a == "--allow-failures") {
            o.allowFailures = true;
        } else if (a.rfind("--", 0) == 0) {
            // Unknown options are ignored.
        } else {
            positional.push_back(a);
        }
    }
    // Positionals are corpus folder, flavour and report path in that order; any further ones are
    // ignored.
    o.corpusDir = positional.size() > 0 ? fs::path(positional[0]) : root / kCorpusUa1;
    if (positional.size() > 1) o.flavour = positional[1];
    // The engine knows three profiles; any other text would fail every file
    // as an analysis crash, which reads as a broken engine, not a typo.
    if (!is_known_flavour(o.flavour)) {
        return err("Unknown flavour: " + o.flavour + " (expected ua1, ua2 or wcag22)\n");
    }
    o.reportPath = positional.size() > 2
                       ? fs::path(positional[2])
                       : root / ("qa/reports/corpus_" + o.flavour + ".json");
    // Only a start value: load_manifest sets it again once the manifest is known.
    o.minFilesRequired = o.minFiles;
    return o;
}

namespace {

// Only the error code decides: the file type that status reports is ignored, so any kind of entry
// whose metadata can be read counts.
bool metadata_readable(const fs::path& p) {
    std::error_code ec;
    (void)fs::status(p, ec);
    return !ec;
}

// Reads the whole file; the error is the system's text.
Result<std::string> read_all(const fs::path& path) {
    // Non-blocking open, so that a FIFO cannot stall the run; only regular
    // files are read (a folder fails in read() with its own error text).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return err(os_error_text(errno));
    struct stat st {};
    // fstat on the open descriptor checks the very file that was opened, not the path, which could
    // name another file by now.
    if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
        ::close(fd);
        return err("not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A read interrupted by a signal is retried, not reported.
            if (errno == EINTR) continue;
            // errno is saved before close, which may change it.
            const int e = errno;
            ::close(fd);
            return err(os_error_text(e));
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

}  // namespace

Status check_corpus_dir(const OracleOptions& options) {
    if (!metadata_readable(options.corpusDir)) {
        return err("Corpus dir does not exist: " + path_text(options.corpusDir) + "\n");
    }
    return ok_status();
}

// Rules in order: an explicit --expected-manifest path, as given and then relative to root; none
// when --min-files or --allow-partial-corpus was given; else the manifest of the known corpus that
// the corpus folder resolves to.
std::optional<fs::path> resolve_manifest(const OracleOptions& options, const fs::path& root) {
    if (options.expectedManifestArg) {
        const fs::path p(*options.expectedManifestArg);
        if (metadata_readable(p)) return p;
        const fs::path joined = root / p;
        if (metadata_readable(joined)) return joined;
        // Neither form is readable: the path as given is returned so that reading it reports the
        // failure under that name.
        return p;
    }
    if (options.minFilesGiven || options.allowPartialCorpus) return std::nullopt;
    std::error_code ec;
    // canonical resolves links and "..", so "qa/corpus/../corpus/verapdf-corpus/PDF_UA-1" matches
    // the known UA-1 folder; a corpus path that cannot be resolved gets no manifest.
    const fs::path corpus = fs::canonical(options.corpusDir, ec);
    if (ec) return std::nullopt;
    const std::pair<const char*, const char*> known[] = {{kCorpusUa1, kManifestUa1},
                                                         {kCorpusUa2, kManifestUa2}};
    for (const auto& [dir, manifest] : known) {
        std::error_code ec2;
        const fs::path candidate_dir = fs::canonical(root / dir, ec2);
        if (ec2 || candidate_dir != corpus) continue;
        const fs::path candidate = root / manifest;
        // A matching known corpus without a readable manifest gives none instead of an error.
        if (metadata_readable(candidate)) return candidate;
        return std::nullopt;
    }
    return std::nullopt;
}

Result<TextSet> read_manifest(const fs::path& manifest) {
    const std::string shown = path_text(manifest);
    auto data = read_all(manifest);
    if (!data) {
        return err("Failed to read expected corpus manifest " + shown + ": " + data.error() + "\n");
    }
    const std::string& text = *data;
    if (!is_valid_utf8(text)) {
        return err("Failed to read expected corpus manifest " + shown +
                   ": stream did not contain valid UTF-8\n");
    }
    TextSet entries;
    std::size_t start = 0;
    // A line feed ends each line; a final line without one is still read, and a CR is dropped only
    // before a line feed.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool has_lf = end != std::string::npos;
        if (!has_lf) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (has_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string entry = trim_unicode_white_space(line);
        static const std::string bom = "\xEF\xBB\xBF";
        std::size_t skip = 0;
        while (entry.compare(skip, bom.size(), bom) == 0) skip += bom.size();
        entry.erase(0, skip);
        // Blank lines and lines beginning with '#' are skipped; duplicate entries collapse in the
        // set, so the count printed later is of distinct entries.
        if (!entry.empty() && entry[0] != '#') {
            entries.insert(backslashes_to_slashes(std::move(entry)));
        }
        start = has_lf ? end + 1 : text.size();
    }
    if (entries.empty()) {
        return err("Expected corpus manifest " + shown + " contains zero PDF entries\n");
    }
    return entries;
}

Status load_manifest(OracleOptions& options, const fs::path& root, std::ostream& out) {
    options.expectedManifest = resolve_manifest(options, root);
    // Reset first so that with no manifest the requirement is just minFiles; with one it becomes
    // the larger, e.g. minFiles 1 and 120 entries give 120.
    options.minFilesRequired = options.minFiles;
    if (!options.expectedManifest) return ok_status();
    auto entries = read_manifest(*options.expectedManifest);
    if (!entries) return err(entries.error());
    options.manifestEntries = std::move(*entries);
    out << "Loaded frozen corpus manifest " << path_text(*options.expectedManifest) << " ("
        << options.manifestEntries.size() << " expected PDFs).\n";
    options.minFilesRequired =
        std::max<std::uint64_t>(options.minFiles, options.manifestEntries.size());
    return ok_status();
}

bool has_pdf_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // A leading dot means no stem: ".pdf" is not a PDF, while "a.PDF" is and "a.pdfx" and "a." are
    // not.
    if (dot == std::string::npos || dot == 0) return false;
    const std::string ext = name.substr(dot + 1);
    return ext.size() == 3 && ascii_lower(ext) == "pdf";
}

namespace {

// Device and inode identify a folder whatever path reaches it; the ordering lets std::set hold
// them.
struct FolderId {
    dev_t dev;
    ino_t ino;
    bool operator<(const FolderId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

void walk(const fs::path& dir, std::set<FolderId>& visited, std::vector<fs::path>& out) {
    DIR* d = ::opendir(dir.c_str());
    // A folder that cannot be opened is skipped without error.
    if (!d) return;
    std::vector<std::string> names;
    while (true) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) break;
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(name);
    }
    ::closedir(d);
    // Byte order of the names: std::string compares as unsigned bytes.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const fs::path child = dir / name;
        struct stat st {};
        // stat follows links, so a link to a folder is walked and a link to a file is judged by
        // its target.
        const bool readable = ::stat(child.c_str(), &st) == 0;
        if (readable && S_ISDIR(st.st_mode)) {
            // Each folder is walked once, where it is first met: a link back
            // into the walk would loop, and links between folders would
            // list their files again and again (exponentially many paths).
            if (visited.insert(FolderId{st.st_dev, st.st_ino}).second) walk(child, visited, out);
            continue;
        }
        // FIFOs, sockets and devices are passed over: opening one could block
        // the engine, and with it the whole run, for ever.
        if (readable && !S_ISREG(st.st_mode)) continue;
        if (has_pdf_extension(name)) out.push_back(child);
    }
}

}  // namespace

void collect_corpus_pdfs(const fs::path& dir, std::vector<fs::path>& out) {
    std::set<FolderId> visited;
    struct stat st {};
    // The start folder is marked first, so a link back to it is not walked a second time.
    if (::stat(dir.c_str(), &st) == 0) visited.insert(FolderId{st.st_dev, st.st_ino});
    walk(dir, visited, out);
}

namespace {

// Path components the way a path is compared component by component: the
// root, then the non-empty parts; "." parts dropped except a leading one.
std::vector<std::string> components(const std::string& p) {
    std::vector<std::string> out;
    std::size_t i = 0;
    if (!p.empty() && p[0] == '/') out.push_back("/");
    bool leading = true;
    // The loop runs to i == size so the last part is read; "./a//b/" gives [".", "a", "b"] and
    // "/x/./y" gives ["/", "x", "y"].
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        const std::string part = p.substr(i, j - i);
        i = j + 1;
        if (part.empty()) continue;
        if (part == ".") {
            if (leading && out.empty()) out.push_back(part);
        } else {
            out.push_back(part);
        }
        leading = false;
    }
    return out;
}

}  // namespace

// A pure text comparison with no link or ".." resolution: corpus "qa/c" and "qa/c/sub/a.pdf" give
// "sub/a.pdf", and the corpus folder itself gives "".
std::string rel_path_of(const fs::path& corpus_dir, const fs::path& full_path) {
    const auto base = components(corpus_dir.native());
    const auto full = components(full_path.native());
    std::string rel;
    if (full.size() >= base.size() && std::equal(base.begin(), base.end(), full.begin())) {
        for (std::size_t k = base.size(); k < full.size(); ++k) {
            if (!rel.empty()) rel += '/';
            rel += full[k];
        }
    } else {
        // A path that does not start with the corpus components, e.g. "./qa/c" against
        // "qa/c/x.pdf", keeps its whole text.
        rel = full_path.native();
    }
    return backslashes_to_slashes(utf8_lossy(rel));
}

// "sub/a.pdf" gives "sub"; a file directly in the corpus folder is its own section, e.g. "a.pdf".
std::string section_of(const std::string& rel_path) {
    const std::size_t slash = rel_path.find('/');
    return slash == std::string::npos ? rel_path : rel_path.substr(0, slash);
}

// A name that is not valid UTF-8 counts as "other"; "pass" is tested first, so "pass_fail.pdf"
// gives "pass", in any ASCII case.
std::string expected_of(const fs::path& full_path) {
    std::string name = full_path.filename().native();
    if (!is_valid_utf8(name)) name.clear();
    // Full Unicode lower-casing maps no non-ASCII character to a sequence that
    // could complete "pass" or "fail" (U+0130 gives "i" followed by U+0307),
    // so lower-casing the ASCII letters decides the same way.
    const std::string lower = ascii_lower(name);
    if (lower.find("pass") != std::string::npos) return "pass";
    if (lower.find("fail") != std::string::npos) return "fail";
    return "other";
}

}  // namespace tarvik::oracle
