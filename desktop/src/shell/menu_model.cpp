#include "shell/menu_model.h"

namespace tarvik {

const std::vector<MenuSpec>& menu_bar_model() {
    using K = MenuEntryKind;
    static const std::vector<MenuSpec> model = {
        {"File",
         {
             {K::Item, "file_open", "Open PDF\u2026", {"<Primary>o"}, {}},
             {K::Item, "file_sample", "Open Sample Syllabus PDF", {}, {}},
             {K::Item, "file_batch", "Batch Folder Audit\u2026", {"<Primary><Shift>o"}, {}},
             {K::Separator, {}, {}, {}, {}},
             {K::Item, "file_export_pdf", "Export Fixed PDF\u2026", {"<Primary>s"}, {}},
             {K::Item, "file_export_report", "Export Compliance Audit Report\u2026", {"<Primary><Shift>e"}, {}},
             {K::Separator, {}, {}, {}, {}},
             {K::CloseWindow, {}, "Close Window", {"<Primary>w"}, {}},
         }},
        {"Edit",
         {
             {K::Item, "edit_undo", "Undo Remediation", {"<Primary>z"}, {}},
             {K::Item, "edit_redo", "Redo Remediation", {"<Primary><Shift>z"}, {}},
             {K::Separator, {}, {}, {}, {}},
             {K::Item, "edit_find", "Find in PDF\u2026", {"<Primary>f"}, {}},
             {K::Item, "edit_autofix", "Run Tier-1 Safe Auto-Fix", {"<Primary><Shift>f"}, {}},
             {K::Separator, {}, {}, {}, {}},
             {K::Cut, {}, "Cut", {}, "<Primary>x"},
             {K::Copy, {}, "Copy", {}, "<Primary>c"},
             {K::Paste, {}, "Paste", {}, "<Primary>v"},
             {K::SelectAll, {}, "Select All", {}, "<Primary>a"},
         }},
        {"View",
         {
             // "=" needs Shift on some layouts, where Ctrl and the key make "+".
             {K::Item, "view_zoom_in", "Zoom In", {"<Primary>equal", "<Primary>plus"}, {}},
             {K::Item, "view_zoom_out", "Zoom Out", {"<Primary>minus"}, {}},
             {K::Item, "view_zoom_reset", "Actual Size (100%)", {"<Primary>0"}, {}},
             {K::Item, "view_fit_width", "Fit Width", {"<Primary>8"}, {}},
             {K::Item, "view_fit_page", "Fit Page", {"<Primary>9"}, {}},
             {K::Separator, {}, {}, {}, {}},
             {K::Item, "view_goto_page", "Go to Page\u2026", {"<Primary>g"}, {}},
         }},
        {"Help",
         {
             {K::Item, "app_check_updates", "Check for Updates\u2026", {}, {}},
         }},
    };
    return model;
}

}  // namespace tarvik
