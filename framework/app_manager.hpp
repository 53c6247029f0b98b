#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/app_manifest.hpp"
#include "framework/channel.hpp"
#include "framework/event_registry.hpp"
#include "framework/invoke_key.hpp"
#include "framework/plugin.hpp"
#include "framework/resource_table.hpp"

namespace paldrix {

class WindowSystemRuntime;

// The application's shared state, held by the application, every handle, and through them by
// windows and web views. The manifest's parts are moved in whole; each mutable table has its own lock.
class AppManager : public std::enable_shared_from_this<AppManager> {
public:
    AppManager(ApplicationManifest manifest, PluginStore plugins, std::string key = make_invoke_key(),
               ApplicationCommandHandler command_handler = {})
        : configuration(std::move(manifest.configuration)),
          package_info(std::move(manifest.package_info)),
          default_window_icon(manifest.default_window_icon),
          assets(std::move(manifest.assets)),
          global_api_scripts(std::move(manifest.global_api_scripts)),
          permissions(manifest.permissions),
          invoke_key(std::move(key)),
          application_command_handler(std::move(command_handler)),
          plugins_(std::move(plugins)) {}

    const AppConfiguration configuration;
    const PackageInfo package_info;
    const WindowIcon default_window_icon;
    const AssetTable assets;
    const std::vector<std::string_view> global_api_scripts;
    // The resolved permission data against which every "plugin:" command is checked; none refuses them all.
    const permissions::ResolvedPermissionSet* const permissions;
    // This run's invoke key; it goes into the bridge script and nowhere else.
    const std::string invoke_key;
    const ApplicationCommandHandler application_command_handler;
    // Test builds only: a command whose posts the endpoint fails outright, so that tests can reach the
    // page's fallback transport. Empty in the program as it ships.
    std::string endpoint_refuses_for_tests;

    EventListenerRegistry& events() { return events_; }
    ResourceTable& resources() { return resources_; }
    std::shared_ptr<ChannelMessageQueue> channel_messages() { return channel_messages_; }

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
    std::vector<std::string> window_labels() const {
        std::lock_guard lock(windows_mutex_);
        return {window_labels_.begin(), window_labels_.end()};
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
    EventListenerRegistry events_;
    ResourceTable resources_;
    std::shared_ptr<ChannelMessageQueue> channel_messages_ = std::make_shared<ChannelMessageQueue>();

    std::mutex plugins_mutex_;
    PluginStore plugins_;

    mutable std::mutex windows_mutex_;
    std::set<std::string> window_labels_;

    mutable std::mutex event_loop_mutex_;
    std::thread::id main_thread_;
};

}  // namespace paldrix
