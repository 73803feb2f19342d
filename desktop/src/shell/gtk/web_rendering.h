// What the web view renders with. WebKitGTK paints the page with Skia on
// the GPU in worker threads of the web process and composites its layers
// with GL in another. On a GL that is software (Mesa's llvmpipe, softpipe or
// swrast: a machine without a GPU, a virtual machine, a remote desktop, Xvfb)
// both have crashed the web process inside the rasterizer on a busy machine,
// and rendering on the CPU is no slower there. So where the GL is software,
// or there is none, the page is rendered on the CPU: painted there (the web
// process reads WEBKIT_SKIA_ENABLE_CPU_RENDERING from the environment it
// inherits from this process) and not composited (each web view's hardware
// acceleration policy is "never"), so that the web process runs no GL. A
// user who set any of WebKit's variables for this has chosen: they stay as
// they are, and the program changes nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::desktop {

inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
// The variables by which a user chooses how WebKit renders.
inline constexpr const char* kRenderingVariables[] = {kCpuPaintingVariable, "WEBKIT_DISABLE_COMPOSITING_MODE",
                                                      "WEBKIT_FORCE_COMPOSITING_MODE"};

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

// Whether the page should be rendered on the CPU: when LIBGL_ALWAYS_SOFTWARE
// asks for software GL, else when `gl()` answers nothing or a software
// rasterizer. `gl` is asked only when needed.
bool render_on_cpu(const char* libglAlwaysSoftware, const std::function<std::optional<std::string>()>& gl);

// Whether the web views are to be rendered on the CPU: when the user set
// none of kRenderingVariables and render_on_cpu says so (the GL named by
// probe_gl). Then sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 in this process's
// environment; the caller gives each web view the policy "never". Call it
// before the first web process starts.
bool choose_web_rendering();

}  // namespace tarvik::desktop
