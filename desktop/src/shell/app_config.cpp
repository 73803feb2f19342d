/*
 * Builds the application's configuration: one main window with icons decoded from embedded PNG
 * assets, the updater endpoint and key, the bundle's icon paths and the UI assets. The same build
 * can run on a dedicated thread with an 8 MiB stack, which passes its result or failure text back
 * through a job record that is read only after the thread is joined.
 */
#include "shell/app_config.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>

namespace tarvik {

AppConfig build_app_context(const AssetTable& uiAssets, const AssetTable& icons) {
    AppConfig config;
    WindowConfig main;
    // Each icon key is paired with its pixel size; an absent or undecodable icon is skipped, so
    // the window may carry fewer than three icons.
    for (auto [key, size] : {std::pair{"/32x32.png", 32}, std::pair{"/128x128.png", 128},
                             std::pair{"/128x128@2x.png", 256}}) {
        const EmbeddedAsset* asset = icons.find(key);
        if (!asset) continue;
        auto png = decompress_asset(*asset);
        if (png) main.icons.push_back({size, std::move(*png)});
    }
    config.windows.push_back(std::move(main));
    config.updaterEndpoints = {kUpdaterEndpoint};
    config.updaterPublicKey = kUpdaterPublicKey;
    config.bundleIcons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.svg"};
    config.assets = uiAssets;
    return config;
}

AppConfig make_app_context(const AssetTable& uiAssets, const AssetTable& icons) {
    return build_app_context(uiAssets, icons);
}

namespace {

struct ConfigJob {
    const AssetTable* ui;
    const AssetTable* icons;
    std::optional<AppConfig> config;
    std::string error;
};

void* config_thread_main(void* arg) {
    auto* job = static_cast<ConfigJob*>(arg);
    // No exception leaves the thread: a failure comes back as text in job->error, with config left
    // empty.
    try {
        job->config = make_app_context(*job->ui, *job->icons);
    } catch (const std::exception& e) {
        job->error = e.what();
    } catch (...) {
        job->error = "unknown failure";
    }
    return nullptr;
}

}  // namespace

Result<AppConfig> make_app_context_on_config_thread(const AssetTable& uiAssets, const AssetTable& icons) {
    constexpr std::size_t kStack = 8 * 1024 * 1024;
    ConfigJob job{&uiAssets, &icons, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStack);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, &config_thread_main, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return err(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    // The join must finish before job is read, since the thread writes into it.
    pthread_join(thread, nullptr);
    if (!job.config) return err("generated configuration failed during creation: " + job.error);
    return std::move(*job.config);
}

}  // namespace tarvik
