// The oracle's inputs: command line, manifest, corpus walk and the values
// derived from each corpus path.
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "oracle/options.h"
#include "oracle/record.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using namespace tarvik::oracle;
using tarvik::test::TempDir;

namespace {

// A root that does not need to exist. parse_oracle_args builds its default corpus and report paths
// from it without touching the disk.
const fs::path kRoot = "/repo";

// Parent folders are made first, so nested names such as "z/deeper/d.pdf" need one call. Binary
// mode keeps BOM and CRLF bytes exactly as given.
void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

// A case with an error string must fail with exactly that text, and its check is nullptr and never
// called. A case with nullptr as its error must parse, and then its check runs.
struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // nullptr: parsing succeeds
    std::function<void(const OracleOptions&)> check;
};

TEST(OracleCommandLine, TableOfCases) {
    const std::vector<ParseCase> cases = {
        {"no arguments gives the defaults", {}, nullptr,
         [](const OracleOptions& o) {
             // With no positionals, the corpus is the UA-1 folder under the root, and the report
             // is named after the flavour.
             EXPECT_EQ(o.corpusDir, kRoot / "qa/corpus/verapdf-corpus/PDF_UA-1");
             EXPECT_EQ(o.flavour, "ua1");
             EXPECT_EQ(o.reportPath, kRoot / "qa/reports/corpus_ua1.json");
             EXPECT_EQ(o.minFiles, 1u);
             EXPECT_FALSE(o.minFilesGiven);
             EXPECT_EQ(o.maxSkippedDiffs, 0u);
             EXPECT_FALSE(o.allowFailures);
             EXPECT_FALSE(o.allowPartialCorpus);
             EXPECT_FALSE(o.expectedManifestArg);
         }},
        {"flavour ua2 keeps the UA-1 corpus but names the report after ua2", {"", "ua2"}, nullptr,
         [](const OracleOptions& o) {
             // The empty first argument is a positional value too.
             EXPECT_EQ(o.corpusDir, fs::path(""));
             // The report name follows the flavour argument even when the corpus positional is
             // given, here as an empty path.
             EXPECT_EQ(o.reportPath, kRoot / "qa/reports/corpus_ua2.json");
         }},
        {"three positionals and extras ignored", {"c", "wcag22", "r.json", "extra"}, nullptr,
         [](const OracleOptions& o) {
             EXPECT_EQ(o.corpusDir, fs::path("c"));
             EXPECT_EQ(o.flavour, "wcag22");
             EXPECT_EQ(o.reportPath, fs::path("r.json"));
         }},
        {"min-files with a plus sign", {"--min-files", "+7"}, nullptr,
         [](const OracleOptions& o) {
             EXPECT_EQ(o.minFiles, 7u);
             EXPECT_TRUE(o.minFilesGiven);
             // When no manifest is loaded, minFilesRequired is the --min-files value.
             EXPECT_EQ(o.minFilesRequired, 7u);
         }},
        {"min-files 0 is given", {"--min-files", "0"}, nullptr,
         [](const OracleOptions& o) {
             EXPECT_EQ(o.minFiles, 0u);
             EXPECT_TRUE(o.minFilesGiven);
         }},
        {"largest unsigned value", {"--max-skipped-diffs", "18446744073709551615"}, nullptr,
         [](const OracleOptions& o) { EXPECT_EQ(o.maxSkippedDiffs, UINT64_MAX); }},
        {"last repeated value wins", {"--min-files", "3", "--min-files", "5", "--expected-manifest", "a",
                                      "--expected-manifest", "b"}, nullptr,
         [](const OracleOptions& o) {
             EXPECT_EQ(o.minFiles, 5u);
             EXPECT_EQ(o.expectedManifestArg, "b");
         }},
        {"an option's value that looks like an option is taken as the value",
         {"--expected-manifest", "--allow-failures"}, nullptr,
         [](const OracleOptions& o) {
             // --expected-manifest takes the next argument whatever it looks like, so
             // "--allow-failures" is used up as its value and never sets the flag.
             EXPECT_EQ(o.expectedManifestArg, "--allow-failures");
             EXPECT_FALSE(o.allowFailures);
         }},
        {"value of --min-files may not be an option", {"--min-files", "--allow-failures"},
         "Invalid or missing value for --min-files\n", nullptr},
        {"allow-skip-diff repeats and turns backslashes into slashes",
         {"--allow-skip-diff", "7.1\\Doc-fail.pdf", "--allow-skip-diff", "a/b.pdf",
          "--allow-skip-diff", "7.1/Doc-fail.pdf"}, nullptr,
         [](const OracleOptions& o) {
             // Backslashes become slashes before entries go into the set. "7.1\\Doc-fail.pdf" and
             // "7.1/Doc-fail.pdf" therefore collapse into one entry, leaving two.
             EXPECT_EQ(o.allowSkipDiff, (TextSet{"7.1/Doc-fail.pdf", "a/b.pdf"}));
         }},
        {"allow-skip-diff keeps surrounding blanks", {"--allow-skip-diff", " x "}, nullptr,
         [](const OracleOptions& o) { EXPECT_EQ(o.allowSkipDiff, (TextSet{" x "})); }},
        {"unknown options and joined values are ignored",
         {"--min-files=5", "--verbose", "--allow-partial-corpus", "--allow-failures"}, nullptr,
         [](const OracleOptions& o) {
             // "--min-files=5" is not read as a joined value, so minFiles stays at its default of
             // 1. Neither it nor "--verbose" is taken as the corpus positional either.
             EXPECT_EQ(o.minFiles, 1u);
             EXPECT_FALSE(o.minFilesGiven);
             EXPECT_TRUE(o.allowPartialCorpus);
             EXPECT_TRUE(o.allowFailures);
             EXPECT_EQ(o.corpusDir, kRoot / "qa/corpus/verapdf-corpus/PDF_UA-1");
         }},
        {"negative", {"--min-files", "-1"}, "Invalid or missing value for --min-files\n", nullptr},
        {"fraction", {"--min-files", "1.5"}, "Invalid or missing value for --min-files\n", nullptr},
        {"overflow", {"--min-files", "18446744073709551616"},
         "Invalid or missing value for --min-files\n", nullptr},
        {"leading space", {"--min-files", " 3"}, "Invalid or missing value for --min-files\n", nullptr},
        {"plus alone", {"--min-files", "+"}, "Invalid or missing value for --min-files\n", nullptr},
        {"empty", {"--max-skipped-diffs", ""}, "Invalid or missing value for --max-skipped-diffs\n",
         nullptr},
        {"last argument", {"c", "--min-files"}, "Invalid or missing value for --min-files\n", nullptr},
        {"max-skipped-diffs last", {"--max-skipped-diffs"},
         "Invalid or missing value for --max-skipped-diffs\n", nullptr},
        {"skip-diff of blanks", {"--allow-skip-diff", "   "}, "Missing value for --allow-skip-diff\n",
         nullptr},
        {"skip-diff of non-breaking spaces", {"--allow-skip-diff", "\xC2\xA0\xE3\x80\x80"},
         "Missing value for --allow-skip-diff\n", nullptr},
        {"manifest last", {"--expected-manifest"}, "Missing value for --expected-manifest\n", nullptr},
        {"first error stops parsing", {"--min-files", "x", "--max-skipped-diffs", "y"},
         "Invalid or missing value for --min-files\n", nullptr},
        // The engine knows three profiles; a typo is a usage error, not a
        // run in which every file fails as an analysis crash.
        {"unknown flavour", {"c", "UA2", "r.json"}, "Unknown flavour: UA2 (expected ua1, ua2 or wcag22)\n",
         nullptr},
        {"empty flavour", {"c", ""}, "Unknown flavour:  (expected ua1, ua2 or wcag22)\n", nullptr},
        {"argument that is not UTF-8", {"corpus\xFF"}, "Argument is not valid Unicode: corpus\xEF\xBF\xBD\n",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is parsed on its own against kRoot. Expected error texts end in a newline
        // because they are printed as they stand.
        auto parsed = parse_oracle_args(c.args, kRoot);
        if (c.error) {
            // ASSERT leaves the whole test function. A case that parses when it should fail
            // therefore hides every later case.
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error(), c.error);
        } else {
            ASSERT_TRUE(parsed.ok()) << parsed.error();
            c.check(*parsed);
        }
    }
}

TEST(OracleCommandLine, RepoRootIsParentOfProjectFolder) {
    // repo_root() takes no arguments, and its result must match the source root that the test
    // support reports.
    EXPECT_EQ(repo_root(), tarvik::test::source_root());
}

TEST(OracleManifest, ReadingRules) {
    TempDir tmp;
    struct Case {
        const char* name;
        std::string bytes;
        TextSet entries;
    };
    // Reading keeps one entry per distinct line after these steps: UTF-8 BOMs are stripped, CR
    // before LF is dropped, Unicode blanks around an entry are trimmed, backslashes become
    // slashes, and blank and "#" lines are skipped. The first case collapses two spellings of
    // 7.2/Doc-pass.pdf into one entry and still reads "last.pdf", which has no final newline.
    // Blanks that follow a BOM are kept, and so is a CR inside a line.
    const std::vector<Case> cases = {
        {"BOM, CRLF, comments, blanks and backslashes",
         "\xEF\xBB\xBF# header\r\n\r\n  7.2\\Doc-pass.pdf  \r\n\t\n# c\n7.2/Doc-pass.pdf\nlast.pdf",
         {"7.2/Doc-pass.pdf", "last.pdf"}},
        {"U+FEFF before a comment is skipped; several are stripped",
         "\xEF\xBB\xBF#x\n\xEF\xBB\xBF\xEF\xBB\xBF" "a.pdf\n", {"a.pdf"}},
        {"spaces behind U+FEFF stay in the entry", "\xEF\xBB\xBF  b.pdf\n", {"  b.pdf"}},
        {"Unicode blanks are trimmed", "\xC2\xA0" "c.pdf\xE2\x80\x83\n", {"c.pdf"}},
        {"a lone CR inside a line stays", "d\re.pdf\n", {"d\re.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = tmp / "m.txt";
        write_file(p, c.bytes);
        auto got = read_manifest(p);
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(*got, c.entries);
    }
}

TEST(OracleManifest, Failures) {
    TempDir tmp;
    const fs::path p = tmp / "m.txt";
    const std::string shown = p.string();

    // A file of only comments and blank lines gives zero entries, the same error as an empty file.
    write_file(p, "# only\n\n   \n#another\n");
    auto empty = read_manifest(p);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "Expected corpus manifest " + shown + " contains zero PDF entries\n");

    write_file(p, "");
    EXPECT_EQ(read_manifest(p).error(),
              "Expected corpus manifest " + shown + " contains zero PDF entries\n");

    // One line that is not valid UTF-8 fails the whole read, even though the line before it is
    // good.
    write_file(p, "good.pdf\nbad\xC3(.pdf\n");
    auto bad = read_manifest(p);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "Failed to read expected corpus manifest " + shown +
                               ": stream did not contain valid UTF-8\n");

    auto missing = read_manifest(tmp / "none.txt");
    ASSERT_FALSE(missing.ok());
    // rfind(prefix, 0) == 0 is a starts-with test. Only the start is checked because the operating
    // system's message text follows "No such file".
    EXPECT_EQ(missing.error().rfind("Failed to read expected corpus manifest " +
                                        (tmp / "none.txt").string() + ": No such file",
                                    0),
              0u)
        << missing.error();
    EXPECT_EQ(missing.error().back(), '\n');

    // A FIFO is refused with its own message. Opening one for reading would block until some
    // writer opened it.
    ASSERT_EQ(::mkfifo((tmp / "fifo.txt").c_str(), 0600), 0);
    EXPECT_EQ(read_manifest(tmp / "fifo.txt").error(), "Failed to read expected corpus manifest " +
                                                           (tmp / "fifo.txt").string() +
                                                           ": not a regular file\n");

    auto folder = read_manifest(tmp.path());
    ASSERT_FALSE(folder.ok());
    // For a folder, only the operating system's "Is a directory" text is checked, not the full
    // message.
    EXPECT_NE(folder.error().find("Is a directory"), std::string::npos) << folder.error();
}

TEST(OracleManifest, ResolutionAndLoading) {
    TempDir tmp;
    const fs::path root = tmp / "repo";
    // Both corpus folders exist under this root, but only UA-2 has a manifest.
    fs::create_directories(root / kCorpusUa1);
    fs::create_directories(root / kCorpusUa2);
    write_file(root / kManifestUa2, "x.pdf\ny.pdf\n");
    write_file(root / "lists/m.txt", "a.pdf\n");

    auto opts = [&](std::vector<std::string> args) {
        auto o = parse_oracle_args(args, root);
        EXPECT_TRUE(o.ok());
        return *o;
    };
    // UA-2 corpus by a different spelling of its path: the canonical paths match.
    OracleOptions o = opts({(root / "qa/corpus/./verapdf-corpus/../verapdf-corpus/PDF_UA-2/").string(),
                            "ua2"});
    std::ostringstream out;
    ASSERT_TRUE(load_manifest(o, root, out).ok());
    EXPECT_EQ(o.expectedManifest, root / kManifestUa2);
    EXPECT_EQ(o.manifestEntries, (TextSet{"x.pdf", "y.pdf"}));
    // Without --min-files, loading a manifest sets minFilesRequired to its entry count, here 2.
    EXPECT_EQ(o.minFilesRequired, 2u);
    EXPECT_EQ(out.str(), "Loaded frozen corpus manifest " + (root / kManifestUa2).string() +
                             " (2 expected PDFs).\n");

    // The UA-1 corpus has no manifest here: none is read and nothing printed.
    o = opts({});
    out.str("");
    ASSERT_TRUE(load_manifest(o, root, out).ok());
    // The UA-1 corpus has no manifest file, so expectedManifest stays empty.
    EXPECT_FALSE(o.expectedManifest);
    EXPECT_EQ(out.str(), "");

    // --min-files and --allow-partial-corpus switch auto-detection off.
    o = opts({(root / kCorpusUa2).string(), "--min-files", "0"});
    // Giving --min-files, even with a value of 0, stops a manifest from being picked for the UA-2
    // corpus. --allow-partial-corpus does the same on the next line.
    EXPECT_FALSE(resolve_manifest(o, root));
    o = opts({(root / kCorpusUa2).string(), "--allow-partial-corpus"});
    EXPECT_FALSE(resolve_manifest(o, root));
    // --allow-partial-corpus leaves minFiles at its default of 1.
    EXPECT_EQ(o.minFiles, 1u);

    // A relative manifest that is missing in the working folder is read from the root.
    o = opts({"--expected-manifest", "lists/m.txt", "--min-files", "10"});
    ASSERT_TRUE(load_manifest(o, root, out).ok());
    EXPECT_EQ(o.expectedManifest, root / "lists/m.txt");
    EXPECT_EQ(o.minFilesRequired, 10u);

    // A manifest that exists nowhere is kept as given and reading it fails.
    o = opts({"--expected-manifest", "nowhere.txt"});
    // A path found nowhere is returned unchanged, and the load error names it as given.
    EXPECT_EQ(resolve_manifest(o, root), fs::path("nowhere.txt"));
    auto failed = load_manifest(o, root, out);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().rfind("Failed to read expected corpus manifest nowhere.txt: ", 0), 0u);
}

TEST(OracleCorpus, CheckOfTheCorpusFolder) {
    TempDir tmp;
    write_file(tmp / "file.pdf", "x");
    auto o = *parse_oracle_args({(tmp / "missing").string()}, kRoot);
    // Only existence is checked, which is why a regular file below passes.
    auto missing = check_corpus_dir(o);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Corpus dir does not exist: " + (tmp / "missing").string() + "\n");

    // A file passes the check, and the walk then finds nothing in it.
    o = *parse_oracle_args({(tmp / "file.pdf").string()}, kRoot);
    EXPECT_TRUE(check_corpus_dir(o).ok());
    std::vector<fs::path> list;
    // A file given as the corpus is accepted but yields an empty list, so a later minimum on the
    // file count is what would catch it.
    collect_corpus_pdfs(o.corpusDir, list);
    EXPECT_TRUE(list.empty());
}

// Walks the folder, then turns each found path into its relative path in walk order, so tests can
// compare plain strings.
std::vector<std::string> rel_list(const fs::path& dir) {
    std::vector<fs::path> list;
    collect_corpus_pdfs(dir, list);
    std::vector<std::string> rels;
    for (const auto& p : list) rels.push_back(rel_path_of(dir, p));
    return rels;
}

// Files and folders are ordered together by bytes. "B.pdf" comes before "a.pdf", "a b.pdf" before
// "a.pdf" because a space sorts before '.', "z/..." before "za.pdf", and "é.pdf" last. Folders are
// walked depth first where they sort. The extension matches in any letter case. ".pdf", "y/.pdf",
// "x.pdf.bak", "x." and "pdf" are not listed.
TEST(OracleCorpus, WalkOrderExtensionsAndDepthFirst) {
    TempDir tmp;
    const fs::path c = tmp / "corpus";
    for (const char* name : {"a.pdf", "B.pdf", "a b.pdf", "b.Pdf", "c.PDF", ".pdf", "x.pdf.bak",
                             "x.", "pdf", "z/inner.pdf", "z/deeper/d.pdf", "za.pdf", "y/.pdf",
                             "\xC3\xA9.pdf"}) {
        write_file(c / name, "%PDF");
    }
    ASSERT_EQ(::mkfifo((c / "fifo.pdf").c_str(), 0600), 0);  // passed over: it could block
    fs::create_directories(c / "folder.pdf");  // a folder is walked, never listed
    write_file(c / "folder.pdf/in.pdf", "%PDF");
    EXPECT_EQ(rel_list(c), (std::vector<std::string>{"B.pdf", "a b.pdf", "a.pdf", "b.Pdf", "c.PDF",
                                                      "folder.pdf/in.pdf", "z/deeper/d.pdf",
                                                      "z/inner.pdf", "za.pdf", "\xC3\xA9.pdf"}));
}

// Links to folders are followed, but "loop" and "self" lead back to folders already on the walk,
// so "s/one.pdf" appears once. "ext" reaches a folder outside the corpus. A dangling link with a
// .pdf name is still listed.
TEST(OracleCorpus, WalkFollowsLinksButStopsAtCycles) {
    TempDir tmp;
    const fs::path c = tmp / "corpus";
    write_file(c / "s/one.pdf", "%PDF");
    write_file(tmp / "outside/two.pdf", "%PDF");
    fs::create_directory_symlink(c, c / "s/loop");           // back to the top
    fs::create_directory_symlink(c / "s", c / "s/self");      // to its own folder
    fs::create_directory_symlink(tmp / "outside", c / "ext");  // a real folder elsewhere
    fs::create_symlink(tmp / "nowhere.pdf", c / "dangling.pdf");
    EXPECT_EQ(rel_list(c),
              (std::vector<std::string>{"dangling.pdf", "ext/two.pdf", "s/one.pdf"}));
}

TEST(OracleCorpus, FoldersReachedByManyLinksAreWalkedOnce) {
    // 21 folders, each with one file and two links to the next: 40 links
    // and 2^20 paths to the last folder, which used to list its file
    // 1,048,576 times. Each folder is walked once, where first met.
    TempDir tmp;
    const fs::path c = tmp / "corpus";
    // There are 21 folders, d0 to d20, each holding one f.pdf.
    for (int i = 0; i <= 20; ++i) write_file(c / ("d" + std::to_string(i)) / "f.pdf", "%PDF");
    for (int i = 0; i < 20; ++i) {
        const fs::path next = c / ("d" + std::to_string(i + 1));
        fs::create_directory_symlink(next, c / ("d" + std::to_string(i)) / "a");
        fs::create_directory_symlink(next, c / ("d" + std::to_string(i)) / "b");
    }
    const auto rels = rel_list(c);
    // The result is one file per folder, 21 in all, not one per path.
    ASSERT_EQ(rels.size(), 21u);
    // Depth first through the first link: d0/a is d1, d0/a/a is d2, ...
    EXPECT_EQ(rels[0], "d0/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/f.pdf");
    EXPECT_EQ(rels[20], "d0/f.pdf");
}

TEST(OracleCorpus, UnreadableFolderIsSkipped) {
    // Root ignores permission bits, so the folder would be read and the expected list would be
    // wrong.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    TempDir tmp;
    const fs::path c = tmp / "corpus";
    write_file(c / "locked/x.pdf", "%PDF");
    write_file(c / "open.pdf", "%PDF");
    ::chmod((c / "locked").c_str(), 0);
    EXPECT_EQ(rel_list(c), (std::vector<std::string>{"open.pdf"}));
    ::chmod((c / "locked").c_str(), 0700);
}

// No file is touched, and the paths need not exist. The path relative to the corpus uses slashes,
// and a trailing slash on the corpus is allowed. The section is the first part of that path, or
// the file name itself at the top level. A path outside the corpus keeps its full form and gets an
// empty section. The expected outcome comes from the name in any letter case: "PassFail" gives
// pass, "FAIL" gives fail, and a name with neither gives other. A byte that is not UTF-8 becomes
// U+FFFD, and that name is expected "other" despite its "-pass".
TEST(OracleCorpus, DerivedValues) {
    struct Case {
        const char* corpus;
        const char* full;
        const char* rel;
        const char* section;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"/c", "/c/7.1 General/7.1-t01-PassFail.pdf", "7.1 General/7.1-t01-PassFail.pdf",
         "7.1 General", "pass"},
        {"/c/", "/c/t-pass-01.pdf", "t-pass-01.pdf", "t-pass-01.pdf", "pass"},
        {"rel/c", "rel/c/a/b/7.1-t01-FAIL-a.pdf", "a/b/7.1-t01-FAIL-a.pdf", "a", "fail"},
        {"./c", "./c/x\\y/readme.pdf", "x/y/readme.pdf", "x", "other"},
        {"/c", "/other/PASS.pdf", "/other/PASS.pdf", "", "pass"},
        {"/c", "/c/bad\xFF-pass.pdf", "bad\xEF\xBF\xBD-pass.pdf", "bad\xEF\xBF\xBD-pass.pdf",
         "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full);
        const CorpusFileResult r = start_record(c.corpus, c.full);
        EXPECT_EQ(r.relPath, c.rel);
        EXPECT_EQ(r.section, c.section);
        EXPECT_EQ(r.expected, c.expected);
    }
}

}  // namespace
