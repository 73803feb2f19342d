/*
 * Holds the native menu bar as one table of menus, each a list of entries whose kind tells whether
 * it is one of ours (carrying an id), a separator, or a predefined item. menu_bar_model hands out
 * that table, and stopped_view_note turns an entry's purpose into the note for a stopped view.
 */
#include "shell/menu_model.h"

namespace tarvik {

const std::vector<MenuSpec>& menu_bar_model() {
    using K = MenuEntryKind;
    // Built once, on the first call, as a function-local static, so every caller gets a reference
    // to the same vector for the life of the process. Its initialisation is thread-safe since
    // C++11. Each row gives kind, id, label, installed accelerators, shown accelerator and
    // purpose, in MenuEntry's field order. Every string_view points at a string literal.
    static const std::vector<MenuSpec> model = {
        {"File",
         {
             {K::Item, "file_open", "Open PDF\u2026", {"<Primary>o"}, {}, "open a document"},
             {K::Item, "file_sample", "Open Sample Syllabus PDF", {}, {}, "open the sample document"},
             {K::Item, "file_batch", "Batch Folder Audit\u2026", {"<Primary><Shift>o"}, {}, "audit a folder"},
             {K::Separator, {}, {}, {}, {}, {}},
             {K::Item, "file_export_pdf", "Export Fixed PDF\u2026", {"<Primary>s"}, {}, "export the fixed PDF"},
             {K::Item, "file_export_report", "Export Compliance Audit Report\u2026", {"<Primary><Shift>e"}, {},
              "export the compliance audit report"},
             {K::Separator, {}, {}, {}, {}, {}},
             {K::CloseWindow, {}, "Close Window", {"<Primary>w"}, {}, {}},
         }},
        {"Edit",
         {
             {K::Item, "edit_undo", "Undo Remediation", {"<Primary>z"}, {}, "undo a remediation"},
             {K::Item, "edit_redo", "Redo Remediation", {"<Primary><Shift>z"}, {}, "redo a remediation"},
             {K::Separator, {}, {}, {}, {}, {}},
             {K::Item, "edit_find", "Find in PDF\u2026", {"<Primary>f"}, {}, "find in the PDF"},
             {K::Item, "edit_autofix", "Run Tier-1 Safe Auto-Fix", {"<Primary><Shift>f"}, {}, "run the safe auto-fix"},
             {K::Separator, {}, {}, {}, {}, {}},
             {K::Cut, {}, "Cut", {}, "<Primary>x", "cut"},
             {K::Copy, {}, "Copy", {}, "<Primary>c", "copy"},
             {K::Paste, {}, "Paste", {}, "<Primary>v", "paste"},
             {K::SelectAll, {}, "Select All", {}, "<Primary>a", "select all"},
         }},
        {"View",
         {
             // "=" needs Shift on some layouts, where Ctrl and the key make "+".
             {K::Item, "view_zoom_in", "Zoom In", {"<Primary>equal", "<Primary>plus"}, {}, "zoom in"},
             {K::Item, "view_zoom_out", "Zoom Out", {"<Primary>minus"}, {}, "zoom out"},
             {K::Item, "view_zoom_reset", "Actual Size (100%)", {"<Primary>0"}, {}, "show the actual size"},
             {K::Item, "view_fit_width", "Fit Width", {"<Primary>8"}, {}, "fit the width"},
             {K::Item, "view_fit_page", "Fit Page", {"<Primary>9"}, {}, "fit the page"},
             {K::Separator, {}, {}, {}, {}, {}},
             {K::Item, "view_goto_page", "Go to Page\u2026", {"<Primary>g"}, {}, "go to a page"},
         }},
        {"Help",
         {
             {K::Item, "app_check_updates", "Check for Updates\u2026", {}, {}, "check for updates"},
         }},
    };
    return model;
}

std::string stopped_view_note(const MenuEntry& entry) {
    // Purpose "open a document" gives "The view is stopped: restart it to open a document.". The
    // view is first made a std::string, because std::string has no operator+ taking a string_view
    // before C++26.
    return "The view is stopped: restart it to " + std::string(entry.purpose) + ".";
}

}  // namespace tarvik
