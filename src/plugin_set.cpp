#include "src/plugin_set.hpp"

#include "framework/fatal.hpp"
#include "src/dispatch_command.hpp"
#include "src/navigation_guard.hpp"
#include "src/system_browser.hpp"
#include "plugins/decoration/decoration_plugin.hpp"
#include "plugins/dialog/dialog_plugin.hpp"
#include "plugins/fs/fs_plugin.hpp"
#include "plugins/global_shortcut/global_shortcut_plugin.hpp"
#include "plugins/http/http_plugin.hpp"
#include "plugins/key_storage/key_storage_plugin.hpp"
#include "plugins/process/process_plugin.hpp"
#include "plugins/process/started_program.hpp"
#include "plugins/shell/shell_plugin.hpp"
#include "plugins/updater/updater_plugin.hpp"

namespace paldrix {
namespace {

std::unique_ptr<Plugin> built(PluginBuilder builder) {
    auto plugin = builder.build();
    // Every name here is a fixed text that is not reserved; a refusal is a fault of this file.
    if (!plugin) fail_fatally("valid plugin: " + plugin.error().message);
    return std::move(plugin.value());
}

std::unique_ptr<Plugin> navigation_plugin() {
    PluginBuilder builder("navigation-handler");
    builder.on_navigation([](std::string_view webview_label, const NavigationUrl& url) {
        return handle_navigation(webview_label, url, open_in_system_browser);
    });
    return built(builder);
}

}  // namespace

void add_shell_plugins(AppBuilder& builder) {
    // The save dialog widens the file-system plug-in's scope: both plug-ins hold the same one.
    auto writable_files = std::make_shared<FileSystemScope>();
    builder.plugin(built(process_plugin()))
        .plugin(built(updater_plugin(started_program().executable)))
        .plugin(built(http_plugin()))
        .plugin(built(shell_plugin(open_in_system_browser)))
        .plugin(built(decoration_plugin()))
        .plugin(built(global_shortcut_plugin()))
        .plugin(built(dialog_plugin(writable_files)))
        .plugin(built(fs_plugin(writable_files)))
        // Key storage stands before the navigation guard, so that the guard stays the last plug-in.
        .plugin(built(key_storage_plugin()))
        .plugin(navigation_plugin());
    builder.command_handler(dispatch_command);
}

}  // namespace paldrix
