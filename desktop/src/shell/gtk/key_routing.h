// Which key presses a focused text field of the page keeps. GTK lets the
// window's accelerators act before the focused widget sees a key, so the
// menu's Ctrl+Z and Ctrl+Shift+Z would undo the document while the user
// edits a field. While the page reports that an editable element has the
// focus, the editing keys below act on the field instead; every other
// accelerator (Ctrl+O, Ctrl+S, Ctrl+F ...) acts as always.
#pragma once

#include <gtk/gtk.h>

namespace tarvik::desktop {

enum class FieldKey {
    None,  // not an editing key: the window's accelerators, then the page
    Undo,  // WebKit binds no key to its undo and redo: the shell runs them
    Redo,
    Pass,  // cut, copy, paste, select all: WebKit's own key handling
};

// Ctrl+Z undo; Ctrl+Shift+Z and Ctrl+Y redo; Ctrl+X, Ctrl+C, Ctrl+V,
// Ctrl+A, Ctrl+Insert, Shift+Insert, Shift+Delete pass to the web view;
// whatever Caps Lock or Num Lock.
FieldKey field_editing_key(guint keyval, GdkModifierType state);

}  // namespace tarvik::desktop
