// Which key presses a focused text field of the page keeps. GTK lets the
// window's accelerators act before the focused widget sees a key, so the
// menu's Ctrl+Z and Ctrl+Shift+Z would undo the document while the user
// edits a field. The editing keys below go to the web view first (WebKit
// edits the field: its own undo, redo, cut, copy, paste, select all) while
// the page reports that an editable element has the focus; every other
// accelerator (Ctrl+O, Ctrl+S, Ctrl+F ...) acts as always.
#pragma once

#include <gtk/gtk.h>

namespace tarvik::desktop {

// Undo, redo, cut, copy, paste and select all as the text fields of the web
// view know them (Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y, Ctrl+X, Ctrl+C, Ctrl+V,
// Ctrl+A, Ctrl+Insert, Shift+Insert, Shift+Delete), whatever Caps Lock or
// Num Lock.
bool is_field_editing_key(guint keyval, GdkModifierType state);

}  // namespace tarvik::desktop
