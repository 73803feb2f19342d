#include "shell/gtk/key_routing.h"

namespace tarvik::desktop {

bool is_field_editing_key(guint keyval, GdkModifierType state) {
    struct Key {
        guint keyval;
        guint mods;
    };
    static constexpr Key keys[] = {
        {GDK_KEY_z, GDK_CONTROL_MASK},      {GDK_KEY_z, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
        {GDK_KEY_y, GDK_CONTROL_MASK},      {GDK_KEY_x, GDK_CONTROL_MASK},
        {GDK_KEY_c, GDK_CONTROL_MASK},      {GDK_KEY_v, GDK_CONTROL_MASK},
        {GDK_KEY_a, GDK_CONTROL_MASK},      {GDK_KEY_Insert, GDK_CONTROL_MASK},
        {GDK_KEY_Insert, GDK_SHIFT_MASK},   {GDK_KEY_Delete, GDK_SHIFT_MASK},
        {GDK_KEY_KP_Insert, GDK_CONTROL_MASK}, {GDK_KEY_KP_Insert, GDK_SHIFT_MASK},
        {GDK_KEY_KP_Delete, GDK_SHIFT_MASK},
    };
    // Lock keys and mouse buttons do not count; Shift gives the upper-case
    // letter, which names the same key.
    const guint mods = state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK |
                                GDK_HYPER_MASK | GDK_META_MASK);
    const guint key = gdk_keyval_to_lower(keyval);
    for (const Key& k : keys) {
        if (k.keyval == key && k.mods == mods) return true;
    }
    return false;
}

}  // namespace tarvik::desktop
