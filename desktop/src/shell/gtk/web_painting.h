// What the web view paints with. WebKitGTK paints the page with Skia on the
// GPU, through GL, in worker threads of the web process. On a GL that is
// software (Mesa's llvmpipe, softpipe or swrast: a machine without a GPU, a
// virtual machine, a remote desktop, Xvfb) that path has crashed the web
// process inside the rasterizer on a busy machine, and painting on the CPU
// costs nothing there. So where the GL is software, or there is none, the
// page is painted on the CPU: the web process reads
// WEBKIT_SKIA_ENABLE_CPU_RENDERING from the environment it inherits from
// this process. A value the user set, whatever it is, stays as it is.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::desktop {

inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether the name of a GL (Mesa's driver name, or a GL_RENDERER text) is
// that of a software rasterizer: Mesa's swrast and kms_swrast drivers, its
// llvmpipe and softpipe renderers, the old "Software Rasterizer".
bool is_software_gl(std::string_view name);

// LIBGL_ALWAYS_SOFTWARE as Mesa reads it: "1", "true", "y" or "yes" in any
// case turn the hardware drivers off.
bool forces_software_gl(const char* value);

// The name of the GL on the window's display (an EGL display made on GDK's
// X11 or Wayland display, as WebKit makes its own, which finds the device
// the web process renders with): Mesa's driver name, which needs no
// context, else the GL_RENDERER of a context made there; nothing when no
// GL can be had there (no EGL library, another windowing system, no
// context). Loads EGL itself, so that a system without it answers nothing
// rather than failing to start. GTK must be initialised.
std::optional<std::string> probe_gl();

// Whether the page should be painted on the CPU: when LIBGL_ALWAYS_SOFTWARE
// asks for software GL, else when `gl()` answers nothing or a software
// rasterizer. `gl` is asked only when needed.
bool paint_on_cpu(const char* libglAlwaysSoftware, const std::function<std::optional<std::string>()>& gl);

// Sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 in this process's environment when
// the user did not set it and paint_on_cpu says so (the GL named by
// probe_gl). Call it before the first web process starts.
void choose_web_painting();

}  // namespace tarvik::desktop
