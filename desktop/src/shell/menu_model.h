// The native menu bar: menus, items, ids, labels and accelerators in order.
// Accelerators use GTK's notation ("<Primary>" is Ctrl). Clicking an item
// or pressing its accelerator sends "menu-action" with the item's id.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

enum class MenuEntryKind {
    Item,         // one of ours: sends "menu-action"
    Separator,
    CloseWindow,  // predefined: closes the window through its close request
    Cut,          // predefined editing items: act on the web view's focus
    Copy,
    Paste,
    SelectAll,
};

struct MenuEntry {
    MenuEntryKind kind;
    std::string_view id;     // our items only
    std::string_view label;  // our items and the predefined ones
    // Installed accelerators (empty when none). The predefined editing items
    // have none installed, so the web view keeps Ctrl+X/C/V/A in text fields;
    // `shownAccelerator` is then only displayed beside the label.
    std::vector<std::string_view> accelerators;
    std::string_view shownAccelerator;
    // What the item does, for the note shown when it needs the page and the
    // view is stopped ("open a document"); empty for an item that works
    // without the page (Close Window).
    std::string_view purpose;
};

struct MenuSpec {
    std::string_view label;
    std::vector<MenuEntry> entries;
};

// "File", "Edit", "View", "Help", in this order.
const std::vector<MenuSpec>& menu_bar_model();

// The note for an item that needs the page while the view is stopped:
// "The view is stopped: restart it to {purpose}."
std::string stopped_view_note(const MenuEntry& entry);

}  // namespace tarvik
