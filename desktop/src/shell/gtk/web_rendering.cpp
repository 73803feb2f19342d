/*
 * Decides whether the web view paints on the CPU. probe_gl makes an EGL display on GDK's X11 or
 * Wayland connection, through a libEGL opened at run time. It takes Mesa's driver name from that
 * display, else the GL_RENDERER of a throwaway GLES 2 context. render_on_cpu weighs that name and
 * LIBGL_ALWAYS_SOFTWARE with is_software_gl. choose_web_rendering runs the whole check only when
 * the user set none of the rendering variables, and then sets the CPU painting variable.
 */
#include "shell/gtk/web_rendering.h"

#include <dlfcn.h>
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace tarvik::desktop {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // Each char goes through unsigned char, because std::tolower on a negative char value is
    // undefined.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Whether the space-separated list `list` holds `name`.
bool has_extension(const char* list, std::string_view name) {
    // A null list, as a failed eglQueryString gives, holds nothing.
    if (!list) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const size_t end = rest.find(' ');
        // Whole tokens are compared, so "EGL_KHR_no_config" would not match
        // "EGL_KHR_no_config_context". In "A B", "A" is compared first, then "A " is removed and
        // "B" is compared.
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// The EGL calls the probe makes, looked up in a libEGL loaded at run time.
struct Egl {
    PFNEGLGETPROCADDRESSPROC getProcAddress = nullptr;
    PFNEGLQUERYSTRINGPROC queryString = nullptr;
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay = nullptr;
    PFNEGLINITIALIZEPROC initialize = nullptr;
    PFNEGLBINDAPIPROC bindApi = nullptr;
    PFNEGLCHOOSECONFIGPROC chooseConfig = nullptr;
    PFNEGLCREATECONTEXTPROC createContext = nullptr;
    PFNEGLDESTROYCONTEXTPROC destroyContext = nullptr;
    PFNEGLMAKECURRENTPROC makeCurrent = nullptr;
    PFNEGLGETDISPLAYDRIVERNAMEPROC driverName = nullptr;  // EGL_MESA_query_driver

    // Returns false when eglGetProcAddress or any required entry is missing. The && chain stops at
    // the first missing one, so later fields stay null; probe_gl then gives up.
    bool load(void* library) {
        getProcAddress = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(library, "eglGetProcAddress"));
        if (!getProcAddress) return false;
        auto find = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(getProcAddress(name));
            return fn != nullptr;
        };
        // Looked up first and outside the chain, so a libEGL without Mesa's entry still loads.
        find(driverName, "eglGetDisplayDriverName");  // Mesa's only
        return find(queryString, "eglQueryString") && find(getPlatformDisplay, "eglGetPlatformDisplayEXT") &&
               find(initialize, "eglInitialize") && find(bindApi, "eglBindAPI") &&
               find(chooseConfig, "eglChooseConfig") && find(createContext, "eglCreateContext") &&
               find(destroyContext, "eglDestroyContext") && find(makeCurrent, "eglMakeCurrent");
    }
};

using GetString = const unsigned char* (*)(unsigned int);
constexpr unsigned int kGlRenderer = 0x1F01;

// Gives nothing when the API cannot be bound, no config or context can be made, or glGetString is
// not found.
std::optional<std::string> renderer_of(const Egl& egl, EGLDisplay display) {
    if (!egl.bindApi(EGL_OPENGL_ES_API)) return std::nullopt;
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!has_extension(egl.queryString(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
        // A surface type of 0 asks for no particular surface, since the context is made current
        // with none.
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
        EGLint found = 0;
        if (!egl.chooseConfig(display, wanted, &config, 1, &found) || found < 1) return std::nullopt;
    }
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = egl.createContext(display, config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) return std::nullopt;
    std::optional<std::string> renderer;
    if (egl.makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // glGetString is found through eglGetProcAddress, so no GL library is linked or opened
        // here.
        auto getString = reinterpret_cast<GetString>(egl.getProcAddress("glGetString"));
        const unsigned char* text = getString ? getString(kGlRenderer) : nullptr;
        if (text) renderer = reinterpret_cast<const char*>(text);
        // The context is released before it is destroyed, so none stays current on this thread.
        egl.makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    egl.destroyContext(display, context);
    return renderer;
}

}  // namespace

// Case-insensitive substring search: "kms_swrast" contains "swrast", and "Software Rasterizer"
// lowers to the last entry; a hardware driver's name contains none of them.
bool is_software_gl(std::string_view name) {
    const std::string text = lower(name);
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
        if (text.find(name) != std::string::npos) return true;
    }
    return false;
}

bool forces_software_gl(const char* value) {
    if (!value) return false;
    const std::string text = lower(value);
    // Whole-value match after lowering: "YES" and "True" count, while "0", "2" or "on" do not.
    return text == "1" || text == "true" || text == "y" || text == "yes";
}

std::optional<std::string> probe_gl() {
    // The window's display, as WebKit's own EGL display is made.
    GdkDisplay* gdk = gdk_display_get_default();
    // Both stay empty on any other GDK backend, so probe_gl returns nothing at the native check
    // below.
    EGLenum platform = 0;
    void* native = nullptr;
#ifdef GDK_WINDOWING_X11
    if (gdk && GDK_IS_X11_DISPLAY(gdk)) {
        platform = EGL_PLATFORM_X11_KHR;
        native = gdk_x11_display_get_xdisplay(gdk);
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (gdk && GDK_IS_WAYLAND_DISPLAY(gdk)) {
        platform = EGL_PLATFORM_WAYLAND_KHR;
        native = gdk_wayland_display_get_wl_display(gdk);
    }
#endif
    if (!native) return std::nullopt;
    // Already loaded with WebKitGTK; never unloaded (GL libraries do not
    // take that well).
    void* library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    // Without libEGL the probe answers nothing, which render_on_cpu takes as painting on the CPU.
    // The handle is kept open on every path.
    if (!library) return std::nullopt;
    Egl egl;
    if (!egl.load(library)) return std::nullopt;
    // Client extensions are queried on EGL_NO_DISPLAY; a null answer fails every check below.
    const char* client = egl.queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    const char* needed = platform == EGL_PLATFORM_X11_KHR ? "EGL_KHR_platform_x11" : "EGL_KHR_platform_wayland";
    // eglGetPlatformDisplayEXT needs EGL_EXT_platform_base, plus the KHR or EXT extension for the
    // chosen platform.
    if (!has_extension(client, "EGL_EXT_platform_base") ||
        (!has_extension(client, needed) && !has_extension(client, platform == EGL_PLATFORM_X11_KHR
                                                                       ? "EGL_EXT_platform_x11"
                                                                       : "EGL_EXT_platform_wayland"))) {
        return std::nullopt;
    }
    EGLDisplay display = egl.getPlatformDisplay(platform, native, nullptr);
    if (display == EGL_NO_DISPLAY) return std::nullopt;
    // Left initialised: WebKit initialises the same display for itself.
    EGLint major = 0, minor = 0;
    // The version numbers are not used; only success matters.
    if (!egl.initialize(display, &major, &minor)) return std::nullopt;
    // Mesa names its driver without a context; a context is made only
    // where it does not, or where the driver (zink) runs on whatever
    // Vulkan there is.
    if (egl.driverName && has_extension(egl.queryString(display, EGL_EXTENSIONS), "EGL_MESA_query_driver")) {
        const char* driver = egl.driverName(display);
        // An empty name, or zink, falls through to reading the renderer from a context.
        if (driver && *driver && std::string_view(driver) != "zink") return std::string(driver);
    }
    return renderer_of(egl, display);
}

// Asks gl only when the variable does not force software GL. For example, "true" gives true
// without probing. An answer that names a hardware driver gives false, and no answer gives true.
bool render_on_cpu(const char* libglAlwaysSoftware, const std::function<std::optional<std::string>()>& gl) {
    if (forces_software_gl(libglAlwaysSoftware)) return true;
    const std::optional<std::string> name = gl();
    return !name || is_software_gl(*name);
}

bool choose_web_rendering() {
    for (const char* name : kRenderingVariables) {
        // Any set variable in kRenderingVariables stops the choice before the GL is probed.
        if (std::getenv(name)) return false;  // the user's word
    }
    // probe_gl is passed uncalled, so no EGL work happens when LIBGL_ALWAYS_SOFTWARE already
    // decides.
    if (!render_on_cpu(std::getenv("LIBGL_ALWAYS_SOFTWARE"), probe_gl)) return false;
    // With overwrite 0, setenv leaves a value that is already set unchanged; the function returns
    // true either way.
    setenv(kCpuPaintingVariable, "1", 0);
    return true;
}

}  // namespace tarvik::desktop
