/*
 * Decides what a focused text field does with a key press by looking the key up in a fixed table.
 * A match needs the lower-cased keyval and exactly the same set of counted modifiers. For example,
 * Ctrl+Shift+Z with Caps Lock on arrives as GDK_KEY_Z with Control, Shift and Lock; Lock is masked
 * off and Z lowers to z, giving Redo. Ctrl+Alt+Z keeps Alt's bit, so no entry matches and it gives
 * None.
 */
#include "shell/gtk/key_routing.h"

namespace tarvik::desktop {

FieldKey field_editing_key(guint keyval, GdkModifierType state) {
    struct Key {
        guint keyval;
        guint mods;
        FieldKey kind;
    };
    constexpr guint ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK;
    static constexpr Key keys[] = {
        {GDK_KEY_z, ctrl, FieldKey::Undo},          {GDK_KEY_z, ctrl | shift, FieldKey::Redo},
        {GDK_KEY_y, ctrl, FieldKey::Redo},          {GDK_KEY_x, ctrl, FieldKey::Pass},
        {GDK_KEY_c, ctrl, FieldKey::Pass},          {GDK_KEY_v, ctrl, FieldKey::Pass},
        {GDK_KEY_a, ctrl, FieldKey::Pass},          {GDK_KEY_Insert, ctrl, FieldKey::Pass},
        {GDK_KEY_Insert, shift, FieldKey::Pass},    {GDK_KEY_Delete, shift, FieldKey::Pass},
        {GDK_KEY_KP_Insert, ctrl, FieldKey::Pass},  {GDK_KEY_KP_Insert, shift, FieldKey::Pass},
        {GDK_KEY_KP_Delete, shift, FieldKey::Pass},
    };
    // Lock keys and mouse buttons do not count; Shift gives the upper-case
    // letter, which names the same key.
    const guint mods = state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK |
                                GDK_HYPER_MASK | GDK_META_MASK);
    // With Shift held GDK reports the upper-case keyval (GDK_KEY_Z), so without lowering the
    // Ctrl+Shift+Z entry could never match; keys without case such as Insert are unchanged.
    const guint key = gdk_keyval_to_lower(keyval);
    for (const Key& k : keys) {
        // Equality, not inclusion: any extra counted modifier means no match.
        if (k.keyval == key && k.mods == mods) return k.kind;
    }
    return FieldKey::None;
}

}  // namespace tarvik::desktop
