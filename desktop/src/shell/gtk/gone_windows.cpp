#include "shell/gtk/gone_windows.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

namespace tarvik::desktop {

#ifdef GDK_WINDOWING_X11
namespace {

XErrorHandler g_gdkHandler = nullptr;
Display* g_display = nullptr;  // GDK's connection, used on the main thread only
int g_glxErrorBase = -1;

// An error saying that a window or drawable does not exist, about one that
// GDK knows as ours: the server no longer has it, so someone destroyed it.
bool about_gone_window_of_ours(Display* display, const XErrorEvent* error) {
    if (display != g_display) return false;
    const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable ||
                      (g_glxErrorBase >= 0 && (error->error_code == g_glxErrorBase + 2 /* GLXBadDrawable */ ||
                                               error->error_code == g_glxErrorBase + 12 /* GLXBadWindow */));
    if (!gone) return false;
    GdkDisplay* gdk = gdk_x11_lookup_xdisplay(display);
    return gdk && gdk_x11_window_lookup_for_display(gdk, error->resourceid);
}

int on_x_error(Display* display, XErrorEvent* error) {
    if (about_gone_window_of_ours(display, error)) return 0;
    return g_gdkHandler ? g_gdkHandler(display, error) : 0;
}

}  // namespace

void tolerate_gone_windows() {
    GdkDisplay* gdk = gdk_display_get_default();
    if (g_display || !gdk || !GDK_IS_X11_DISPLAY(gdk)) return;
    g_display = gdk_x11_display_get_xdisplay(gdk);
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(g_display, "GLX", &opcode, &event, &error)) g_glxErrorBase = error;
    g_gdkHandler = XSetErrorHandler(&on_x_error);
}
#else
void tolerate_gone_windows() {}
#endif

}  // namespace tarvik::desktop
