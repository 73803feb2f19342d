// File names as a person reads them: the desktop's display-name rules
// (G_FILENAME_ENCODING, G_BROKEN_FILENAMES, else UTF-8 and then the
// locale's charset), U+FFFD for each byte that no charset decodes, never the
// "\xHH" form of a path's text and never cut at a backslash.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/display_name.h"
#include "common/utf8_text.h"
#include "support/test_paths.h"

using namespace tarvik;
using tarvik::test::ScopedEnv;

namespace {

const std::string kLatin1 = "r\xE9sum\xE9.pdf";           // "résumé.pdf" in ISO-8859-1
const std::string kUtf8 = "r\xC3\xA9sum\xC3\xA9.pdf";       // "résumé.pdf" in UTF-8
const std::string kReplaced = "r\xEF\xBF\xBDsum\xEF\xBF\xBD.pdf";  // "r\u{FFFD}sum\u{FFFD}.pdf"
const std::string kShiftJis = "\x83\x65\x83\x58\x83\x67.pdf";  // "テスト.pdf" in Shift_JIS

// The environment of one case: each variable set, or unset when nullopt.
struct Env {
    std::optional<std::string> filenameEncoding = std::nullopt;
    std::optional<std::string> brokenFilenames = std::nullopt;
    std::optional<std::string> charset = std::nullopt;
    std::optional<std::string> lcAll = "C.UTF-8";
};

struct EnvGuard {
    explicit EnvGuard(const Env& e)
        : a("G_FILENAME_ENCODING", e.filenameEncoding ? &*e.filenameEncoding : nullptr),
          b("G_BROKEN_FILENAMES", e.brokenFilenames ? &*e.brokenFilenames : nullptr),
          c("CHARSET", e.charset ? &*e.charset : nullptr),
          d("LC_ALL", e.lcAll ? &*e.lcAll : nullptr) {}
    ScopedEnv a, b, c, d;
};

}  // namespace

TEST(DisplayName, FollowsTheDesktopRules) {
    struct Case {
        const char* what;
        Env env;
        std::string name;
        std::string shown;
    } cases[] = {
        // No setting: UTF-8, then the locale's charset when it is not UTF-8.
        {"default, Latin-1 bytes", {}, kLatin1, kReplaced},
        {"default, UTF-8", {}, kUtf8, kUtf8},
        {"default, a real U+FFFD", {}, kReplaced, kReplaced},
        {"default, a cut sequence: one U+FFFD per byte", {}, "a\xE2\x82.pdf", "a\xEF\xBF\xBD\xEF\xBF\xBD.pdf"},
        {"default, a surrogate", {}, "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"default, a backslash is part of the name", {}, "a\\b\\xE9.pdf", "a\\b\\xE9.pdf"},
        {"default, a sub-folder", {}, "sc\xE0n/p\xE2ge.pdf", "sc\xEF\xBF\xBDn/p\xEF\xBF\xBDge.pdf"},
        {"default, empty", {}, "", ""},
        {"default, locale not UTF-8 (ASCII)", {.lcAll = "C"}, kLatin1, kReplaced},
        {"default, locale charset Latin-1", {.charset = "ISO-8859-1"}, kLatin1, kUtf8},
        {"default, locale charset Latin-1, UTF-8 stays", {.charset = "ISO-8859-1"}, kUtf8, kUtf8},
        // G_FILENAME_ENCODING: its charsets in order.
        {"ISO-8859-1", {.filenameEncoding = "ISO-8859-1"}, kLatin1, kUtf8},
        {"ISO-8859-1 reads UTF-8 bytes as Latin-1 too", {.filenameEncoding = "ISO-8859-1"}, "r\xC3\xA9",
         "r\xC3\x83\xC2\xA9"},
        {"UTF-8 first keeps UTF-8", {.filenameEncoding = "UTF-8,ISO-8859-1"}, kUtf8, kUtf8},
        {"UTF-8 first, then Latin-1", {.filenameEncoding = "UTF-8,ISO-8859-1"}, kLatin1, kUtf8},
        {"ASCII cannot, Latin-1 can", {.filenameEncoding = "ASCII,ISO-8859-1"}, kLatin1, kUtf8},
        {"none can", {.filenameEncoding = "UTF-8,ASCII"}, kLatin1, kReplaced},
        {"an unknown charset is passed over", {.filenameEncoding = "NO-SUCH-CHARSET,ISO-8859-15"}, "\xA4.pdf",
         "\xE2\x82\xAC.pdf"},
        {"Shift_JIS", {.filenameEncoding = "SHIFT_JIS"}, kShiftJis, "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.pdf"},
        {"Shift_JIS, a cut character", {.filenameEncoding = "SHIFT_JIS"}, "a\x83", "a\xEF\xBF\xBD"},
        {"@locale is the locale's charset", {.filenameEncoding = "@locale", .charset = "ISO-8859-15"}, "\xA4",
         "\xE2\x82\xAC"},
        {"@locale in UTF-8", {.filenameEncoding = "@locale"}, kLatin1, kReplaced},
        {"empty G_FILENAME_ENCODING counts as unset", {.filenameEncoding = "", .charset = "ISO-8859-1"}, kLatin1,
         kUtf8},
        // G_BROKEN_FILENAMES: the locale's charset alone.
        {"broken, Latin-1 locale", {.brokenFilenames = "1", .charset = "ISO-8859-1"}, kLatin1, kUtf8},
        {"broken, UTF-8 locale", {.brokenFilenames = "1"}, kLatin1, kReplaced},
        {"G_FILENAME_ENCODING comes first",
         {.filenameEncoding = "UTF-8", .brokenFilenames = "1", .charset = "ISO-8859-1"}, kLatin1, kReplaced},
    };
    for (const auto& c : cases) {
        EnvGuard env(c.env);
        EXPECT_EQ(display_name(std::filesystem::path(c.name)), c.shown) << c.what;
    }
}

TEST(DisplayName, ReadsThePathText) {
    struct Case {
        const char* encoding;
        const char* text;
        std::string shown;
    } cases[] = {
        {nullptr, "r\\xE9sum\\xE9.pdf", kReplaced},
        {"ISO-8859-1", "r\\xE9sum\\xE9.pdf", kUtf8},
        {"ISO-8859-1", "/in/sc\\xE0n/r\\xE9sum\\xE9.pdf", "/in/sc\xC3\xA0n/" + kUtf8},
        // "\x5C" is a backslash: shown as one, the name is not cut there.
        {nullptr, "a\\x5Cxb.pdf", "a\\xb.pdf"},
        {nullptr, "a\\b.pdf", "a\\b.pdf"},
    };
    for (const auto& c : cases) {
        std::optional<std::string> value;
        if (c.encoding) value = c.encoding;
        EnvGuard env(Env{.filenameEncoding = value});
        EXPECT_EQ(display_name_of_text(c.text), c.shown) << c.text;
    }
}

// A message that quotes paths in their text form names them as shown; a
// folder of one of them does not split its name, and whatever else the
// message says stays as it was.
TEST(DisplayName, MessagesNameThePathsTheyQuoteAsShown) {
    EnvGuard env(Env{.filenameEncoding = std::string("ISO-8859-1")});
    const std::string file = "/in/sc\\xE0n/r\\xE9sum\\xE9.pdf";
    const std::string folder = "/in/sc\\xE0n";
    const std::string temp = "/out/sc\\xE0n/.tarvik-autofix-0a.tmp.pdf";
    struct Case {
        std::string message;
        std::vector<std::string> paths;
        std::string shown;
    } cases[] = {
        {"The PDF is damaged and cannot be read: " + file + " (Missing root object specification in trailer.)",
         {file},
         "The PDF is damaged and cannot be read: /in/sc\xC3\xA0n/" + kUtf8 +
             " (Missing root object specification in trailer.)"},
        {"PDFium failed to open after (" + temp + ") for " + file, {folder, file, temp},
         "PDFium failed to open after (/out/sc\xC3\xA0n/.tarvik-autofix-0a.tmp.pdf) for /in/sc\xC3\xA0n/" + kUtf8},
        {"in " + folder + "/other\\x5Cxb.pdf", {folder}, "in /in/sc\xC3\xA0n/other\\x5Cxb.pdf"},
        {"nothing quoted \\xE9", {file, ""}, "nothing quoted \\xE9"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_display_names(c.message, c.paths), c.shown) << c.message;
}

// What a message shows of a name or a text it quotes: each character that
// would not be seen or would turn the message around by its code, ill-formed
// bytes as U+FFFD, everything else as it is; a text of more than 160
// characters by its first 79 and last 80 around an ellipsis, an escaped
// character counting as the characters it takes and never split.
TEST(DisplayName, MessagesShowHiddenCharactersByTheirCodesAndLongNamesByTheirEnds) {
    EnvGuard env(Env{});
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string a159(159, 'a');
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"en\xE2\x80\xAE" "fdp.exe", "en[U+202E]fdp.exe"},              // right-to-left override
        {"en-US\n", "en-US[U+000A]"},
        {"tab\tcr\rnul" + std::string(1, '\0'), "tab[U+0009]cr[U+000D]nul[U+0000]"},
        {"zero\xE2\x80\x8Bwidth\xEF\xBB\xBF", "zero[U+200B]width[U+FEFF]"},  // ZWSP, BOM
        {"isolate\xE2\x81\xA6 filler\xE3\x85\xA4", "isolate[U+2066] filler[U+3164]"},
        {"private\xEE\x80\x80 end\xEF\xBF\xBF", "private[U+E000] end[U+FFFF]"},
        {"caf\xE9", "caf\xEF\xBF\xBD"},                                  // not UTF-8
        {"r\xC3\xA9sum\xC3\xA9 \xE6\x96\x87\xE4\xBB\xB6 \xD8\xB9", "r\xC3\xA9sum\xC3\xA9 \xE6\x96\x87\xE4\xBB\xB6 \xD8\xB9"},
        {a159 + "b", a159 + "b"},                                        // 160: as it is
        {std::string(100, 'h') + std::string(100, 't'), std::string(79, 'h') + ellipsis + std::string(80, 't')},
        {std::string(3000, 'h') + "\xE2\x80\xAE" + std::string(3000, 't') + "\n",
         std::string(79, 'h') + ellipsis + std::string(72, 't') + "[U+000A]"},
        {std::string(75, 'h') + "\xE2\x80\x8B" + std::string(200, 't'),  // the escape would pass 79: left out whole
         std::string(75, 'h') + ellipsis + std::string(80, 't')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_name(c.text), c.shown) << c.text;
        EXPECT_EQ(shown_text(c.text), c.shown) << c.text;
    }
    // A message names the paths it quotes the same way.
    EXPECT_EQ(with_display_names("Failed exporting PDF to /d/x\xE2\x80\xAEy.pdf: No such file", {"/d/x\xE2\x80\xAEy.pdf"}),
              "Failed exporting PDF to /d/x[U+202E]y.pdf: No such file");
}
