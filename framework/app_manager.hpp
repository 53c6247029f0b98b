#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "framework/app_manifest.hpp"
#include "framework/plugin.hpp"

namespace paldrix {

class WindowSystemRuntime;

// The application's shared state, held by the application, every handle, and through them by
// windows and web views. The manifest's parts are moved in whole; each mutable table has its own lock.
class AppManager {
public:
    AppManager(ApplicationManifest manifest, PluginStore plugins)
        : configuration(std::move(manifest.configuration)),
          package_info(std::move(manifest.package_info)),
          default_window_icon(manifest.default_window_icon),
          assets(std::move(manifest.assets)),
          global_api_scripts(std::move(manifest.global_api_scripts)),
          plugins_(std::move(plugins)) {}

    const AppConfiguration configuration;
    const PackageInfo package_info;
    const WindowIcon default_window_icon;
    const AssetTable assets;
    const std::vector<std::string_view> global_api_scripts;

    // Runs f with the plug-in store locked.
    template <typename F>
    decltype(auto) with_plugins(F&& f) {
        std::lock_guard lock(plugins_mutex_);
        return f(plugins_);
    }

    // The labels of the windows that exist; a label names a window and its web view.
    bool claim_window_label(const std::string& label) {
        std::lock_guard lock(windows_mutex_);
        return window_labels_.insert(label).second;
    }
    void release_window_label(const std::string& label) {
        std::lock_guard lock(windows_mutex_);
        window_labels_.erase(label);
    }

    void record_main_thread(std::thread::id thread) {
        std::lock_guard lock(event_loop_mutex_);
        main_thread_ = thread;
    }
    std::thread::id main_thread() const {
        std::lock_guard lock(event_loop_mutex_);
        return main_thread_;
    }

private:
    std::mutex plugins_mutex_;
    PluginStore plugins_;

    std::mutex windows_mutex_;
    std::set<std::string> window_labels_;

    mutable std::mutex event_loop_mutex_;
    std::thread::id main_thread_;
};

// A cloneable handle to the running application: its shared state and its window system.
class AppHandle {
public:
    AppHandle(std::shared_ptr<AppManager> manager, WindowSystemRuntime* runtime)
        : manager_(std::move(manager)), runtime_(runtime) {}

    AppManager& manager() const { return *manager_; }
    // The runtime lives until the process ends: running it never returns.
    WindowSystemRuntime& runtime() const { return *runtime_; }

private:
    std::shared_ptr<AppManager> manager_;
    WindowSystemRuntime* runtime_;
};

}  // namespace paldrix
