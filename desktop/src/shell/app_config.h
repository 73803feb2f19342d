// The application's configuration, compiled into the program: identity and
// version, the window "main", the content-security policy, the embedded
// user-interface files and icons, and the updater's settings. Every value is
// a constant; the window icons are decompressed from the embedded icon table
// while the configuration is built.
#pragma once

#include <string>
#include <vector>

#include "shell/embedded_assets.h"

namespace tarvik {

inline constexpr const char* kProductName = "Tarvik";
inline constexpr const char* kAppVersion = "1.4.0";
inline constexpr const char* kAppIdentifier = "com.morvane.tarvik";
inline constexpr const char* kAppDescription =
    "Tarvik — 100% offline native macOS & Windows PDF/UA checker & visual remediator";
inline constexpr const char* kAppAuthors = "Tarvik";
inline constexpr const char* kPackageName = "tarvik";

// Sent with every page served from the embedded files.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; script-src 'self'";

// The origin the embedded files are served from.
inline constexpr const char* kAppScheme = "tarvik";
inline constexpr const char* kAppOrigin = "tarvik://localhost";

// The updater's settings: the release manifest on the update service, and
// the minisign public key that signs releases (Base64 of the public-key
// file). Its secret half is not part of this repository.
inline constexpr const char* kUpdaterEndpoint = "https://updates.morvane.com/tarvik/download/latest.json";
inline constexpr const char* kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjcwRTZBNTE4MTM4M0RDQwpSV1RNUFRpQlVXb09KeFJo"
    "bTRnM3NZUWJMR3loUGU1cFdiZm5QQ2ZnL2Y4RDQ4VC80SmlVMXZHdwo=";

// Development settings: the user interface from its development server.
inline constexpr const char* kDevServerUrl = "http://127.0.0.1:1420";
inline constexpr const char* kFrontendDist = "../dist";

struct WindowIcon {
    int size = 0;           // width and height in pixels
    std::string png;        // PNG file bytes
};

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title = kProductName;
    int width = 1440;
    int height = 900;
    int minWidth = 1060;
    int minHeight = 680;
    std::vector<WindowIcon> icons;  // empty when none could be loaded
};

struct AppConfig {
    std::string productName = kProductName;
    std::string version = kAppVersion;
    std::string identifier = kAppIdentifier;
    std::vector<WindowConfig> windows;
    std::string csp = kContentSecurityPolicy;
    std::vector<std::string> updaterEndpoints;
    std::string updaterPublicKey;
    std::vector<std::string> bundleIcons;
    AssetTable assets;  // the user interface's files, taken over
};

// Builds the configuration described above from the embedded tables.
AppConfig build_app_context(const AssetTable& uiAssets, const AssetTable& icons);
// Runs build_app_context and returns the finished configuration.
AppConfig make_app_context(const AssetTable& uiAssets, const AssetTable& icons);

// Runs make_app_context on a new thread with an 8 MiB stack and waits for
// it. Failure texts: "unable to create thread with 8MiB stack: {error}" or
// "generated configuration failed during creation: {error}"; the program
// ends with exit code 101 on either.
Result<AppConfig> make_app_context_on_config_thread(const AssetTable& uiAssets, const AssetTable& icons);

}  // namespace tarvik
