// The desktop shell's rules that need no display: the menu table and its
// accelerators, the embedded files and their look-up, the grants and origin
// rules of the page bridge, call decoding, dialogs' names, dropped URIs,
// what the web view renders with.
#include <gtk/gtk.h>

#include <brotli/encode.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/app_config.h"
#include "shell/bridge_rules.h"
#include "shell/dialog_purpose.h"
#include "shell/embedded_assets.h"
#include "shell/gtk/key_routing.h"
#include "shell/gtk/uri_list.h"
#include "shell/gtk/web_rendering.h"
#include "shell/menu_model.h"
#include "support/test_paths.h"
#include "update/update_settings.h"

namespace fs = std::filesystem;
using namespace tarvik;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// gtk_accelerator_parse reads "<Primary>" through the display's keymap; with
// no display it is parsed as the Control key it stands for on Linux.
void parse_accelerator(std::string_view text, guint* key, GdkModifierType* mods) {
    // Copies the view into a std::string so that the prefix can be rewritten in place and handed
    // to GTK as a NUL-terminated string.
    std::string s(text);
    // rfind at position 0 matches only at the very start, and 9 is the length of "<Primary>", so
    // "<Primary><Shift>o" becomes "<Control><Shift>o" while the rest of the text is left alone.
    if (s.rfind("<Primary>", 0) == 0) s.replace(0, 9, "<Control>");
    // On text GTK cannot parse, key keeps the caller's 0, which each caller then checks with
    // EXPECT_NE.
    gtk_accelerator_parse(s.c_str(), key, mods);
}

// Checks the menu bar: the four menus in order, each item's id with its first accelerator, that
// every accelerator parses to a Control chord used at most once across the whole bar, and the
// labels and kinds of chosen entries.
TEST(MenuBar, ItemsIdsLabelsAndAccelerators) {
    const auto& model = menu_bar_model();
    std::vector<std::string> menus;
    for (const auto& m : model) menus.emplace_back(m.label);
    EXPECT_EQ(menus, (std::vector<std::string>{"File", "Edit", "View", "Help"}));

    // id -> first (shown) accelerator, "" for none; table order.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"file_open", "<Primary>o"},          {"file_sample", ""},
        {"file_batch", "<Primary><Shift>o"},  {"file_export_pdf", "<Primary>s"},
        {"file_export_report", "<Primary><Shift>e"},
        {"edit_undo", "<Primary>z"},          {"edit_redo", "<Primary><Shift>z"},
        {"edit_find", "<Primary>f"},          {"edit_autofix", "<Primary><Shift>f"},
        {"view_zoom_in", "<Primary>equal"},   {"view_zoom_out", "<Primary>minus"},
        {"view_zoom_reset", "<Primary>0"},    {"view_fit_width", "<Primary>8"},
        {"view_fit_page", "<Primary>9"},      {"view_goto_page", "<Primary>g"},
        {"app_check_updates", ""},
    };
    // items gathers (id, first accelerator) in table order; installed holds every parsed (key,
    // modifiers) pair, so that the second field of insert reports a chord an earlier entry already
    // took.
    std::vector<std::pair<std::string, std::string>> items;
    std::set<std::pair<guint, GdkModifierType>> installed;
    for (const auto& menu : model) {
        for (const auto& e : menu.entries) {
            // Only plain items go into the id list, because expected names none of the separators
            // or predefined kinds such as Cut or CloseWindow; the accelerators of those entries,
            // if any, are still checked below.
            if (e.kind == MenuEntryKind::Item) {
                items.emplace_back(std::string(e.id), e.accelerators.empty() ? "" : std::string(e.accelerators[0]));
                EXPECT_FALSE(e.label.empty()) << e.id;
            }
            // Every accelerator of an entry is checked, not only the first, so that an alternative
            // binding cannot slip in without Control or clash with another item.
            for (auto acc : e.accelerators) {
                guint key = 0;
                GdkModifierType mods{};
                parse_accelerator(acc, &key, &mods);
                EXPECT_NE(key, 0u) << acc;
                EXPECT_TRUE(mods & GDK_CONTROL_MASK) << acc;
                // The parsed pair is the key, so two spellings that parse to the same chord still
                // count as one chord used twice.
                EXPECT_TRUE(installed.insert({key, mods}).second) << "accelerator used twice: " << acc;
            }
            // shownAccelerator is only required to parse; it is not counted in installed and need
            // not carry Control.
            if (!e.shownAccelerator.empty()) {
                guint key = 0;
                GdkModifierType mods{};
                parse_accelerator(e.shownAccelerator, &key, &mods);
                EXPECT_NE(key, 0u) << e.shownAccelerator;
            }
        }
    }
    // Comparing whole vectors checks order as well as content, so reordering the table or adding
    // an item fails here until expected is updated.
    EXPECT_EQ(items, expected);

    // Labels as the user sees them; "…" is the single character U+2026.
    EXPECT_EQ(model[0].entries[0].label, "Open PDF\u2026");
    // Indices count separators as entries, as the Edit kinds below show, so entries[4] is the
    // fifth entry of File and not necessarily its fifth item.
    EXPECT_EQ(model[0].entries[4].label, "Export Fixed PDF\u2026");
    EXPECT_EQ(model[2].entries[2].label, "Actual Size (100%)");
    // Help must hold exactly one entry, so the index-0 check below covers the whole menu.
    ASSERT_EQ(model[3].entries.size(), 1u);
    EXPECT_EQ(model[3].entries[0].label, "Check for Updates\u2026");

    // Predefined items where the table has them; the editing ones install no
    // accelerator, so text fields keep Ctrl+X/C/V/A.
    std::vector<MenuEntryKind> edit;
    // Collects the kind of every Edit entry, separators included, so that the exact sequence can
    // be compared.
    for (const auto& e : model[1].entries) edit.push_back(e.kind);
    using K = MenuEntryKind;
    // Two items, a separator, two more items, a separator, then the four predefined editing kinds;
    // the four items match edit_undo, edit_redo, edit_find and edit_autofix in expected.
    EXPECT_EQ(edit, (std::vector<K>{K::Item, K::Item, K::Separator, K::Item, K::Item, K::Separator, K::Cut, K::Copy,
                                    K::Paste, K::SelectAll}));
    for (const auto& e : model[1].entries) {
        // The >= comparison relies on MenuEntryKind's declaration order: of the Edit kinds listed
        // above, only Cut, Copy, Paste and SelectAll compare at or above Cut.
        if (e.kind >= K::Cut) {
            EXPECT_TRUE(e.accelerators.empty()) << e.label;
        }
    }
    // Close Window is the last File entry and, as the next test checks, the only entry that has no
    // purpose.
    EXPECT_EQ(model[0].entries.back().kind, K::CloseWindow);
}

// While the view is stopped, every item that needs the page says what it
// would have done; Close Window works without the page.
TEST(MenuBar, ItemsThatNeedThePageSaySoWhileTheViewIsStopped) {
    // Notes are gathered across all menus, so no two items anywhere tell the user the same thing.
    std::set<std::string> notes;
    for (const auto& menu : menu_bar_model()) {
        for (const auto& e : menu.entries) {
            if (e.kind == MenuEntryKind::Separator) continue;
            // Both directions are checked: an item that lacks a purpose fails unless it is
            // CloseWindow, and a CloseWindow that has one fails too.
            EXPECT_EQ(e.purpose.empty(), e.kind == MenuEntryKind::CloseWindow) << e.label;
            if (e.purpose.empty()) continue;
            // insert returns false on a repeated note, and the message names the later item that
            // produced it.
            EXPECT_TRUE(notes.insert(stopped_view_note(e)).second) << "two items share a note: " << e.label;
        }
    }
    const auto& file = menu_bar_model()[0].entries;
    // The three samples follow one pattern: "The view is stopped: restart it to " followed by what
    // the item would do and a period.
    EXPECT_EQ(stopped_view_note(file[0]), "The view is stopped: restart it to open a document.");
    EXPECT_EQ(stopped_view_note(file[4]), "The view is stopped: restart it to export the fixed PDF.");
    EXPECT_EQ(stopped_view_note(file[2]), "The view is stopped: restart it to audit a folder.");
}

// A table of compressed files made here, as the build tool makes them.
struct TestTable {
    // keys, data and raw own the strings; items holds EmbeddedAsset records that point into data,
    // so data must not change once items is built.
    std::vector<std::string> keys, data, raw;
    std::vector<EmbeddedAsset> items;

    // Compresses each file with Brotli and records its key, compressed bytes and original text,
    // then builds records in the shape the embedded table uses.
    explicit TestTable(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [key, content] : files) {
            // The buffer starts at Brotli's worst-case bound plus 16 bytes; size is passed in as
            // the capacity and comes back as the number of bytes written.
            std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
            std::size_t size = out.size();
            // Quality 5, the default window and generic mode; resize then trims the buffer to the
            // compressed length written into size.
            BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                  reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                  reinterpret_cast<std::uint8_t*>(out.data()));
            out.resize(size);
            keys.push_back(key);
            data.push_back(out);
            raw.push_back(content);
        }
        // Pointers are taken in a second loop, after every push_back, because growing data can
        // move its strings and would leave pointers taken earlier pointing at freed storage.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Fields are key, MIME type, compressed bytes, compressed length and uncompressed
            // length; every file here is labelled text/plain.
            items.push_back({keys[i], "text/plain", reinterpret_cast<const unsigned char*>(data[i].data()),
                             data[i].size(), raw[i].size()});
        }
    }
    // Returns a view over items that stays valid only as long as this TestTable does.
    AssetTable table() const { return {items.data(), items.size()}; }
};

// The cases fix the look-up: the exact key first, then the key with ".html" or with "/index.html"
// appended, otherwise the start page; no normalising is done, so dot segments, escapes and case
// never reach another key.
TEST(EmbeddedFiles, LookUpOrderNeverLeavesTheTable) {
    TestTable t({{"/index.html", "start"},
                 {"/about.html", "about"},
                 {"/docs/index.html", "docs"},
                 {"/assets/index-MfwdG8ms.css", "css"},
                 {"/docs", "bare docs"}});
    // Each pair is a requested path and the text its asset must decompress to.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "start"},
        {"/assets/index-MfwdG8ms.css", "css"},
        {"/about", "about"},            // + ".html"
        {"/docs/", "start"},            // "/docs/.html", "/docs//index.html" are no keys
        {"/docs", "bare docs"},         // the path unchanged comes first
        {"/guide", "start"},            // nothing matches: the start page
        {"/", "start"},
        {"", "start"},
        {"/../etc/passwd", "start"},    // only exact keys: no path leaves the table
        {"/assets/../index.html", "start"},
        {"/%2e%2e/etc/passwd", "start"},
        {"/INDEX.HTML", "start"},
        {"/about.html/index.html", "start"},
    };
    // Every case must find an asset: while "/index.html" exists, a path that matches nothing
    // yields the start page rather than nullptr.
    for (auto [path, content] : cases) {
        const EmbeddedAsset* a = lookup_asset(t.table(), path);
        ASSERT_NE(a, nullptr) << path;
        auto bytes = decompress_asset(*a);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        EXPECT_EQ(*bytes, content) << path;
    }
    // "/docs" without its own key finds "/docs/index.html".
    TestTable u({{"/index.html", "start"}, {"/docs/index.html", "docs"}});
    EXPECT_EQ(*decompress_asset(*lookup_asset(u.table(), "/docs")), "docs");
    // A table without a start page answers nothing for unknown paths.
    TestTable v(std::vector<std::pair<std::string, std::string>>{{"/a.js", "a"}});
    EXPECT_EQ(lookup_asset(v.table(), "/b.js"), nullptr);

    // Copies the record and halves its compressed length, so decompression sees a truncated stream
    // and must report the file by its key instead of returning partial text.
    EmbeddedAsset damaged = t.items[0];
    damaged.size = damaged.size / 2;
    EXPECT_EQ(decompress_asset(damaged).error(), "Embedded file /index.html is damaged");
}

// Checks the real embedded user interface against the built files on disk: one entry per file with
// equal bytes, the start page's references present with usable MIME types, and the app settings
// built from the tables.
TEST(EmbeddedFiles, TheBuiltUserInterfaceRoundTrips) {
    const fs::path dist = test::source_root() / "ui" / "dist";
    // Skipped rather than failed when the front end has not been built, since there is then
    // nothing to compare against.
    if (!fs::exists(dist / "index.html")) GTEST_SKIP() << "ui/dist was not built";
    AssetTable table = embedded_ui_assets();
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        // Keys are "/" plus the path relative to dist with forward slashes, so dist/assets/app.js
        // gives "/assets/app.js".
        std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
        // table.find is the exact-key look-up, so lookup_asset's start-page fallback cannot hide a
        // missing file.
        const EmbeddedAsset* a = table.find(key);
        ASSERT_NE(a, nullptr) << key;
        EXPECT_EQ(*decompress_asset(*a), test::read_file(entry.path())) << key;
    }
    // With every file on disk found, equal counts leave no room for further entries in the table
    // unless keys repeat.
    EXPECT_EQ(files, table.count);
    // Every file the start page names is in the table, with a MIME type a
    // module script or style sheet is accepted with.
    std::string index = *decompress_asset(*table.find("/index.html"));
    // Captures root-relative values of src and href attributes in double quotes; relative
    // references and full URLs are not matched.
    std::regex ref(R"re((?:src|href)="(/[^"]+)")re");
    for (auto it = std::sregex_iterator(index.begin(), index.end(), ref); it != std::sregex_iterator(); ++it) {
        const EmbeddedAsset* a = table.find((*it)[1].str());
        ASSERT_NE(a, nullptr) << (*it)[1].str();
        // Only .js and .css files are held to a MIME type; other referenced files only need to be
        // present.
        if (a->path.ends_with(".js")) {
            EXPECT_EQ(a->mime, "text/javascript");
        }
        if (a->path.ends_with(".css")) {
            EXPECT_EQ(a->mime, "text/css");
        }
    }
    // The window icons decode from their table.
    AppConfig config = build_app_context(table, embedded_icons());
    ASSERT_EQ(config.windows.size(), 1u);
    const WindowConfig& w = config.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1440, 900));
    EXPECT_EQ(std::make_pair(w.minWidth, w.minHeight), std::make_pair(1060, 680));
    ASSERT_GE(w.icons.size(), 2u);
    // Bytes 1 to 3 of a PNG signature are the letters "PNG", so this confirms the first icon holds
    // PNG data.
    EXPECT_EQ(w.icons[0].png.substr(1, 3), "PNG");
    // rfind at position 0 returns 0 only when the text starts with the prefix, so the first
    // endpoint must use https.
    EXPECT_EQ(config.updaterEndpoints.at(0).rfind("https://", 0), 0u);
    EXPECT_TRUE(config.updaterEndpoints.at(0).ends_with("/download/latest.json"));
    // The key is the build's setting; the repository holds none.
    EXPECT_EQ(config.updaterPublicKey, update::kUpdatePublicKey);
    EXPECT_EQ(config.updaterEndpoints.at(0), update::kUpdateEndpoint);
}

// A name is granted if it is a command of command_table or one of the granted shell operations;
// the second argument admits test-only operations.
TEST(PageBridge, GrantsAreTheCommandsAndTheListedShellOperations) {
    for (const auto& c : command_table()) {
        EXPECT_TRUE(is_granted_operation(c.name, false)) << c.name;
    }
    for (auto op : granted_shell_operations()) EXPECT_TRUE(is_granted_operation(op, false)) << op;
    // The count is pinned at 14, so adding or removing a granted shell operation fails here until
    // the number is updated.
    EXPECT_EQ(granted_shell_operations().size(), 14u);
    EXPECT_TRUE(is_granted_operation("shell:editing_focus", false));
    EXPECT_TRUE(is_granted_operation("current_session", false));
    // The refused names include near misses (another case, a trailing space, the bare prefix, an
    // empty name, another prefix syntax) and operations outside the list, so matching is exact.
    for (const char* refused :
         {"shell:window_set_fullscreen", "shell:window_set_size", "shell:window_create", "shell:webview_create",
          "shell:app_version ", "Engine_ping", "engine_ping ", "plugin:window|set_fullscreen", "shell:", "",
          "shell:test_queue_dialog_answer", "shell:updater_install"}) {
        EXPECT_FALSE(is_granted_operation(refused, false)) << refused;
    }
    // The test flag admits the test queue operation but nothing outside the grants, as the
    // fullscreen case shows.
    EXPECT_TRUE(is_granted_operation("shell:test_queue_dialog_answer", true));
    EXPECT_FALSE(is_granted_operation("shell:window_set_fullscreen", true));
    // The refusal text is a fixed prefix followed by the operation's name unchanged.
    EXPECT_EQ(operation_not_allowed_text("shell:window_set_fullscreen"),
              "Operation not allowed: shell:window_set_fullscreen");
}

// Two separate rules: which pages may call the bridge, and which URIs the view may navigate to.
TEST(PageBridge, OnlyTheAppsOwnPagesCallAndAreNavigatedTo) {
    // Only the tarvik scheme with the host exactly localhost, with no port and no user part,
    // counts as an app page; the path may be absent, "/" or a file.
    const std::pair<const char*, bool> pages[] = {
        {"tarvik://localhost/index.html", true},
        {"tarvik://localhost/", true},
        {"tarvik://localhost", true},
        {"tarvik://localhost.evil.example/", false},
        {"tarvik://localhost@evil/", false},
        {"tarvik://localhost:8080/", false},
        {"tarvik://other/", false},
        {"https://localhost/", false},
        {"file:///tmp/a.pdf", false},
        {"about:blank", false},
        {"", false},
    };
    for (auto [uri, ok] : pages) EXPECT_EQ(is_app_page_uri(uri), ok) << uri;
    // Navigation also admits about:blank and about:srcdoc, but no http, file, data, blob or
    // javascript URI.
    const std::pair<const char*, bool> navigation[] = {
        {"tarvik://localhost/batch", true}, {"about:blank", true},         {"about:srcdoc", true},
        {"http://127.0.0.1:9/", false},    {"file:///etc/passwd", false}, {"data:text/html,x", false},
        {"blob:tarvik://localhost/1", false}, {"javascript:alert(1)", false},
    };
    for (auto [uri, ok] : navigation) EXPECT_EQ(is_allowed_navigation(uri), ok) << uri;
}

TEST(PageBridge, CallsAreDecodedOrRefusedWithOneText) {
    // The args object repeats "path"; the decoder keeps the later value.
    auto call = decode_bridge_call(R"({"cmd":"open_document","args":{"path":"/a.pdf","path":"/b.pdf"}})");
    ASSERT_TRUE(call.ok());
    EXPECT_EQ(call->cmd, "open_document");
    EXPECT_EQ(call->payload.args, json::parse(R"({"path":"/b.pdf"})"));  // the last repeated key wins
    // rawBytes stays false for a call decoded from JSON text.
    EXPECT_FALSE(call->payload.rawBytes);
    // An args of null decodes to an empty object rather than to null.
    auto bare = decode_bridge_call(R"({"cmd":"engine_ping","args":null})");
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->payload.args, json::object());
    // Empty text, non-JSON, a non-object, a missing cmd, a non-string cmd and truncated JSON all
    // give this one message.
    const std::string invalid = "Invalid bridge call: expected {\"cmd\": name, \"args\": {...}}";
    for (const char* text : {"", "not json", "[]", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":"x")"}) {
        auto r = decode_bridge_call(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), invalid) << text;
    }
    // Nesting that would overflow the stack when the value is copied or
    // printed is refused before it is built.
    const std::string deep = R"({"cmd":"engine_ping","args":{"a":)" + std::string(100000, '[') +
                             std::string(100000, ']') + "}}";
    auto tooDeep = decode_bridge_call(deep);
    ASSERT_FALSE(tooDeep.ok());
    EXPECT_EQ(tooDeep.error(), "Invalid bridge call: JSON nested deeper than 128 levels");
    // The script calls emit only if window.__shell exists, so it does nothing on a page without
    // the bridge.
    EXPECT_EQ(event_script("menu-action", ordered_json("file_open")),
              R"(window.__shell && window.__shell.emit("menu-action", "file_open");)");
    // ordered_json keeps insertion order, so "id" comes before "path" in the script text.
    ordered_json entry = ordered_json::object();
    entry["id"] = 4;
    // The path holds quotes, a newline and U+2028; the quotes and newline are escaped, while
    // U+2028 stays a raw character in the expected script.
    entry["path"] = "/tmp/\"q\"\n\u2028.pdf";
    EXPECT_EQ(event_script("open-external-pdf", entry),
              "window.__shell && window.__shell.emit(\"open-external-pdf\", "
              "{\"id\":4,\"path\":\"/tmp/\\\"q\\\"\\n\u2028.pdf\"});");
}

// An extension is added only when the last name has none: an existing one stays whatever its case
// and whether the filter lists it, "*" or no filter adds nothing, a leading dot is no extension,
// and dots in directory names are ignored.
TEST(PageBridge, SaveDialogNamesAndFilters) {
    DialogFilter pdf{"PDF Document", {"pdf"}};
    DialogFilter any{"All files", {"*"}};
    DialogFilter html{"HTML", {"html", "htm"}};
    const struct {
        const char* path;
        const DialogFilter* filter;
        const char* expected;
    } cases[] = {
        {"/tmp/report", &pdf, "/tmp/report.pdf"},    {"/tmp/report.PDF", &pdf, "/tmp/report.PDF"},
        {"/tmp/report.csv", &html, "/tmp/report.csv"}, {"/tmp/report", &html, "/tmp/report.html"},
        {"/tmp/report", &any, "/tmp/report"},        {"/tmp/report", nullptr, "/tmp/report"},
        {"/tmp/.hidden", &pdf, "/tmp/.hidden.pdf"},  {"/tmp/a.b/report", &pdf, "/tmp/a.b/report.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(save_path_with_extension(c.path, c.filter), c.expected) << c.path;

    CommandPayload ok;
    // Extensions are kept as given, including two that differ only in case.
    ok.args = json::parse(R"({"filters":[{"name":"PDF Document","extensions":["pdf","PDF"]}]})");
    auto filters = read_dialog_filters(ArgReader("shell:dialog_open", ok));
    ASSERT_TRUE(filters.ok()) << filters.error();
    ASSERT_EQ(filters->size(), 1u);
    EXPECT_EQ((*filters)[0].extensions, (std::vector<std::string>{"pdf", "PDF"}));
    CommandPayload bad;
    // A filter without extensions is refused; the error names the argument, the command given to
    // ArgReader and the missing field.
    bad.args = json::parse(R"({"filters":[{"name":"PDF"}]})");
    EXPECT_EQ(read_dialog_filters(ArgReader("shell:dialog_save", bad)).error(),
              "invalid args `filters` for command `shell:dialog_save`: missing field `extensions`");
}

// What a file dialog's answer is for, so that the shell can finish it when
// the page that asked has gone: the export as the page would have called it.
TEST(PageBridge, DialogPurposesAndTheExportsTheyFinish) {
    const struct {
        json purpose;
        // Holds the expected purpose, or nullopt where reading must fail.
        std::optional<DialogPurpose> read;
    } purposes[] = {
        {nullptr, DialogPurpose::None},
        {"open_pdf", DialogPurpose::OpenPdf},
        {"export_pdf", DialogPurpose::ExportPdf},
        {"export_audit_report", DialogPurpose::ExportAuditReport},
        {"Export_PDF", std::nullopt},
        {"delete_everything", std::nullopt},
        {42, std::nullopt},
    };
    for (const auto& c : purposes) {
        CommandPayload payload;
        // Each case sets args to {"purpose": value}; a JSON null reads as None, while an unknown
        // name, a name in another case, or a number is refused.
        payload.args = {{"purpose", c.purpose}};
        auto r = read_dialog_purpose(ArgReader("shell:dialog_save", payload));
        EXPECT_EQ(r.ok(), c.read.has_value()) << c.purpose;
        if (r.ok() && c.read) {
            EXPECT_EQ(*r, *c.read) << c.purpose;
        } else if (!r.ok()) {
            // Only the error's prefix is fixed; what follows it is not checked.
            EXPECT_EQ(r.error().rfind("invalid args `purpose` for command `shell:dialog_save`: ", 0), 0u) << r.error();
        }
    }
    CommandPayload none;
    // With no purpose field at all, the purpose also reads as None.
    EXPECT_EQ(*read_dialog_purpose(ArgReader("shell:dialog_open", none)), DialogPurpose::None);

    const struct {
        DialogPurpose purpose;
        const char* path;
        const char* command;
        json args;
    } calls[] = {
        {DialogPurpose::ExportPdf, "/d/a_PDFUA_Fixed.pdf", "export_pdf", {{"destPath", "/d/a_PDFUA_Fixed.pdf"}}},
        {DialogPurpose::ExportAuditReport, "/d/a.html", "export_single_audit_report",
         {{"destPath", "/d/a.html"}, {"format", "html"}, {"flavour", "ua2"}}},
        {DialogPurpose::ExportAuditReport, "/d/a.CSV", "export_single_audit_report",
         {{"destPath", "/d/a.CSV"}, {"format", "csv"}, {"flavour", "ua2"}}},
        {DialogPurpose::ExportAuditReport, "/d/csv", "export_single_audit_report",
         {{"destPath", "/d/csv"}, {"format", "html"}, {"flavour", "ua2"}}},
    };
    // ExportPdf becomes export_pdf with destPath; ExportAuditReport becomes
    // export_single_audit_report with the flavour passed in and a format from the path, where
    // ".CSV" gives csv and a bare "csv" name with no dot gives html.
    for (const auto& c : calls) {
        auto call = export_call_for(c.purpose, c.path, "ua2");
        ASSERT_TRUE(call.has_value()) << c.path;
        EXPECT_EQ(call->command, c.command);
        EXPECT_EQ(call->args, c.args);
        // Every such call is a command the page may make.
        EXPECT_NE(find_command(call->command), nullptr);
    }
    // Open and None purposes produce no export call.
    EXPECT_FALSE(export_call_for(DialogPurpose::OpenPdf, "/d/a.pdf", "ua1").has_value());
    EXPECT_FALSE(export_call_for(DialogPurpose::None, "/d/a.pdf", "ua1").has_value());

}

// What the shell says of a dialog answered after its page went: what was
// done, and whether another page stands in its place or the view is stopped.
TEST(PageBridge, NoticesOfAnswersForAGonePageSayWhatHappened) {
    // The notice's wording depends on whether writing the export succeeded and on whether the page
    // was restarted or stopped.
    const Result<std::string> wrote(std::string("/d/a.pdf"));
    const Result<std::string> failed(err("disk full"));
    const struct {
        DialogPurpose purpose;
        const Result<std::string>* written;
        GonePage page;
        const char* title;
        const char* text;
    } cases[] = {
        {DialogPurpose::ExportPdf, &wrote, GonePage::Restarted, "Export Fixed PDF",
         "The Tarvik view was restarted while the save dialog was open. Tarvik exported the fixed PDF to: /d/a.pdf"},
        {DialogPurpose::ExportAuditReport, &failed, GonePage::Restarted, "Export Compliance Audit Report",
         "The Tarvik view was restarted while the save dialog was open, and the compliance audit report could not be "
         "exported: disk full"},
        {DialogPurpose::ExportPdf, &wrote, GonePage::Stopped, "Export Fixed PDF",
         "Tarvik exported the fixed PDF to: /d/a.pdf. The Tarvik view stopped while the save dialog was open and is "
         "still stopped: restart the view to go on working."},
        {DialogPurpose::ExportAuditReport, &failed, GonePage::Stopped, "Export Compliance Audit Report",
         "Tarvik could not export the compliance audit report: disk full. The Tarvik view stopped while the save "
         "dialog was open and is still stopped: restart the view to go on working."},
    };
    for (const auto& c : cases) {
        // When restarted, the text leads with the restart; when stopped, it leads with the outcome
        // and ends by telling the user to restart the view.
        const ExportNotice n = export_notice(c.purpose, *c.written, c.page);
        EXPECT_EQ(n.title, c.title);
        EXPECT_EQ(n.text, c.text);
    }
    // Answers that were not used at all get one of two fixed texts chosen by GonePage.
    EXPECT_EQ(answer_not_used_text(GonePage::Restarted),
              "The Tarvik view was restarted while this dialog was open, so nothing was done with your answer. Please "
              "try again.");
    EXPECT_EQ(answer_not_used_text(GonePage::Stopped),
              "The Tarvik view stopped while this dialog was open, so nothing was done with your answer. Restart the "
              "view and try again.");

    // With true the text adds the sentences about the open document; with false it ends after the
    // first sentence.
    const HeldPdfNotice held = held_pdf_notice("b.pdf", true);
    EXPECT_EQ(held.heading, "b.pdf opens when the view restarts");
    EXPECT_EQ(held.text,
              "The Tarvik view is stopped, so b.pdf waits until you restart the view. The open document and its "
              "changes are kept; if it has changes not exported or drafts not saved, Tarvik asks before b.pdf "
              "replaces it.");
    EXPECT_EQ(held_pdf_notice("b.pdf", false).text,
              "The Tarvik view is stopped, so b.pdf waits until you restart the view.");

    // The title of the open document while the view is stopped: the page's,
    // with the mark of unsaved work as the back end knows it.
    EXPECT_EQ(document_window_title("a.pdf", true), "\u2022 a.pdf \u2014 Tarvik");
    EXPECT_EQ(document_window_title("a.pdf", false), "a.pdf \u2014 Tarvik");
    // The name is used as given: a leading bullet in it stays, and with false no second mark is
    // added.
    EXPECT_EQ(document_window_title("\u2022 b.pdf", false), "\u2022 b.pdf \u2014 Tarvik");
}

// The shell's question before a close no page can answer names what the
// close would lose: the changes not exported, the drafts by the page's names.
TEST(PageBridge, TheCloseQuestionNamesWhatWouldBeLost) {
    const struct {
        UnsavedWork work;
        const char* question;
    } cases[] = {
        {{true, {}}, "You have unexported PDF/UA remediation changes. Close Tarvik without exporting your fixed PDF?"},
        {{false, {"Alt-Text"}}, "You have unsaved draft edits in Alt-Text. Close Tarvik and discard them?"},
        {{true, {"Tables", "Document Metadata"}},
         "You have unexported PDF/UA remediation changes and unsaved draft edits in Tables, Document Metadata. Close "
         "Tarvik without exporting your fixed PDF and discard the drafts?"},
    };
    // Draft names are joined with ", ", and when there are both unexported changes and drafts,
    // both clauses and both actions appear in one question.
    for (const auto& c : cases) EXPECT_EQ(close_question(c.work), c.question);
}

// The keys a focused text field keeps; every accelerator of the menu other
// than undo and redo still reaches the menu from a field.
TEST(MenuBar, EditingKeysOfATextFieldGoToTheField) {
    using tarvik::desktop::field_editing_key;
    using tarvik::desktop::FieldKey;
    // Modifier masks combined in the cases below.
    const auto ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK;
    // Undo and Redo are expected for Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y, Pass for the clipboard and
    // select-all chords, and None for plain typing, Ctrl with Alt, and Ctrl+Shift+V.
    const struct {
        guint keyval;
        guint state;
        FieldKey kind;
    } cases[] = {
        {GDK_KEY_z, ctrl, FieldKey::Undo},
        {GDK_KEY_Z, ctrl | shift, FieldKey::Redo},                        // Ctrl+Shift+Z arrives upper case
        {GDK_KEY_z, ctrl | shift | GDK_LOCK_MASK, FieldKey::Redo},        // Caps Lock does not count
        {GDK_KEY_Z, ctrl | GDK_LOCK_MASK | GDK_MOD2_MASK, FieldKey::Undo},  // nor Num Lock
        {GDK_KEY_y, ctrl, FieldKey::Redo},
        {GDK_KEY_a, ctrl, FieldKey::Pass},
        {GDK_KEY_x, ctrl, FieldKey::Pass},
        {GDK_KEY_c, ctrl, FieldKey::Pass},
        {GDK_KEY_v, ctrl, FieldKey::Pass},
        {GDK_KEY_Insert, ctrl, FieldKey::Pass},
        {GDK_KEY_Insert, shift, FieldKey::Pass},
        {GDK_KEY_Delete, shift, FieldKey::Pass},
        {GDK_KEY_z, 0, FieldKey::None},                                   // typing "z"
        {GDK_KEY_z, ctrl | GDK_MOD1_MASK, FieldKey::None},
        {GDK_KEY_Delete, 0, FieldKey::None},
        {GDK_KEY_v, ctrl | shift, FieldKey::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(field_editing_key(c.keyval, GdkModifierType(c.state)), c.kind)
            << gdk_keyval_name(c.keyval) << " state " << c.state;
    }
    // Every menu accelerator goes through the same classifier: only edit_undo's and edit_redo's
    // chords may be taken by a field, so every other shortcut must classify as None.
    for (const auto& menu : menu_bar_model()) {
        for (const auto& e : menu.entries) {
            for (auto acc : e.accelerators) {
                guint key = 0;
                GdkModifierType mods{};
                parse_accelerator(acc, &key, &mods);
                const FieldKey expected = e.id == "edit_undo"   ? FieldKey::Undo
                                          : e.id == "edit_redo" ? FieldKey::Redo
                                                                : FieldKey::None;
                EXPECT_EQ(field_editing_key(key, mods), expected) << acc;
            }
        }
    }
}

// The cases fix the rules: percent escapes are decoded, CRLF and LF both separate entries, '#'
// comment lines and blank lines are skipped, other schemes and other hosts are dropped, localhost
// counts as local, and relative entries give nothing.
TEST(FileDrops, UriListsBecomeLocalPaths) {
    const struct {
        const char* list;
        std::vector<std::string> paths;
    } cases[] = {
        {"file:///home/u/a%20b.pdf", {"/home/u/a b.pdf"}},
        {"file:///home/u/a.pdf\r\nfile:///home/u/b.pdf\r\n", {"/home/u/a.pdf", "/home/u/b.pdf"}},
        {"# a comment\nfile:///tmp/x.pdf\n\n", {"/tmp/x.pdf"}},
        {"https://example.com/a.pdf\nfile:///tmp/y.pdf", {"/tmp/y.pdf"}},
        {"file://otherhost/tmp/z.pdf\nfile://localhost/tmp/z.pdf", {"/tmp/z.pdf"}},
        {"file:///tmp/%E6%B5%8B%E8%AF%95.pdf", {"/tmp/\u6d4b\u8bd5.pdf"}},
        {"relative/path.pdf\nfile:relative.pdf", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(uri_list_to_paths(c.list), c.paths) << c.list;
}

TEST(WebRendering, SoftwareGlIsRenderedOnTheCpu) {
    using namespace desktop;
    // Mesa's driver names and GL_RENDERER texts as they are read.
    const struct {
        const char* name;
        bool software;
    } names[] = {
        {"swrast", true},
        {"kms_swrast", true},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"iris", false},
        {"radeonsi", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"virgl (AMD Radeon)", false},
        {"", false},
    };
    for (const auto& n : names) {
        EXPECT_EQ(is_software_gl(n.name), n.software) << n.name;
        // With no variable set, the probe's renderer name alone decides.
        EXPECT_EQ(render_on_cpu(nullptr, [&] { return std::optional<std::string>(n.name); }), n.software) << n.name;
    }
    // No GL at all: nothing to paint with on the GPU either.
    EXPECT_TRUE(render_on_cpu(nullptr, [] { return std::optional<std::string>(); }));

    // LIBGL_ALWAYS_SOFTWARE as Mesa reads it decides without a probe.
    int probes = 0;
    const auto hardware = [&] {
        ++probes;
        return std::optional<std::string>("iris");
    };
    // Both lower- and mixed-case spellings of true and yes are accepted, as well as "1" and "y".
    for (const char* on : {"1", "true", "TRUE", "y", "yes", "Yes"}) {
        EXPECT_TRUE(render_on_cpu(on, hardware)) << on;
    }
    EXPECT_EQ(probes, 0);
    // These values do not force the CPU, and with a probe that reports hardware the answer is
    // false.
    for (const char* off : {"0", "false", "no", "", "2"}) EXPECT_FALSE(render_on_cpu(off, hardware)) << off;
    EXPECT_FALSE(render_on_cpu(nullptr, hardware));
}

TEST(WebRendering, TheUsersOwnSettingsStay) {
    using namespace desktop;
    // Without a display (GTK not started) no GL can be had: the page is
    // rendered on the CPU, unless the user set any of WebKit's variables for
    // it, whatever he set: then they stay as they are, and nothing is added.
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
    // Saves every rendering variable so that the process environment can be restored at the end.
    for (const char* name : kRenderingVariables) {
        const char* value = std::getenv(name);
        kept.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // Clears all rendering variables and then sets at most one, so each case starts from a known
    // environment.
    const auto set_only = [](const char* name, const char* value) {
        for (const char* each : kRenderingVariables) unsetenv(each);
        if (name) setenv(name, value, 1);
    };
    // Precondition for the cases: with no display the probe finds no GL.
    ASSERT_FALSE(probe_gl());
    const struct {
        const char* name;  // nullptr: none set
        const char* value;
        bool cpu;
        const char* painting;  // WEBKIT_SKIA_ENABLE_CPU_RENDERING afterwards (nullptr: not set)
    } cases[] = {
        {nullptr, nullptr, true, "1"},
        {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0", false, "0"},
        {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "", false, ""},
        {"WEBKIT_DISABLE_COMPOSITING_MODE", "0", false, nullptr},
        {"WEBKIT_FORCE_COMPOSITING_MODE", "1", false, nullptr},
    };
    // With nothing set, CPU rendering is chosen and kCpuPaintingVariable is set to "1"; with any
    // rendering variable set, even to "0" or an empty value, the result is false and the
    // environment is left as it was.
    for (const auto& c : cases) {
        const std::string what = c.name ? std::string(c.name) + "=" + c.value : "(none set)";
        set_only(c.name, c.value);
        EXPECT_EQ(choose_web_rendering(), c.cpu) << what;
        // Read back to see whether the call added the variable; nullptr in the case means it must
        // still be unset.
        const char* painting = std::getenv(kCpuPaintingVariable);
        EXPECT_EQ(painting != nullptr, c.painting != nullptr) << what;
        if (painting && c.painting) {
            EXPECT_STREQ(painting, c.painting) << what;
        }
        // The user's variable must keep exactly the value it was given.
        if (c.name) {
            EXPECT_STREQ(std::getenv(c.name), c.value) << what;
        }
    }
    // Puts back the saved values and unsets those that were absent, so later tests see the
    // environment as it was before.
    for (const auto& [name, value] : kept) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

}  // namespace
