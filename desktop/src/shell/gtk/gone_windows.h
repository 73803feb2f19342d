// Another program may destroy a window of ours (xdotool windowclose, an X
// client's DestroyWindow). What this program asked of that window before it
// heard of its end (a frame being drawn into it, its size) then fails with an
// X error, and GDK ends the whole program at the first one (_exit(1)) before
// the window's end reaches GTK. Those errors, about a window of ours that is
// gone, are dropped; GTK then hears of the end as of any destroyed window.
// Every other X error still goes to GDK.
#pragma once

namespace tarvik::desktop {

// Installs the X error handler that drops them (on X11 only; once GTK is
// initialised). Calling it again does nothing.
void tolerate_gone_windows();

}  // namespace tarvik::desktop
