#include "src/plugin_set.hpp"

#include "framework/fatal.hpp"
#include "framework/page_scripts.hpp"
#include "src/dispatch_command.hpp"
#include "src/navigation_guard.hpp"
#include "src/system_browser.hpp"
#include "src/updater_configuration.hpp"

namespace paldrix {
namespace {

std::unique_ptr<Plugin> built(PluginBuilder& builder) {
    auto plugin = builder.build();
    // Every name here is a fixed text that is not reserved; a refusal is a fault of this file.
    if (!plugin) fail_fatally("valid plugin: " + plugin.error().message);
    return std::move(plugin.value());
}

// A plug-in whose commands are still to be written answers each of them with a clear error.
PluginBuilder plugin_without_commands_yet(std::string name) {
    PluginBuilder builder(std::move(name));
    builder.other_commands([](Invocation&& call) { call.responder.reject(not_implemented_error(call.command)); });
    return builder;
}

std::unique_ptr<Plugin> updater_plugin() {
    PluginBuilder builder = plugin_without_commands_yet("updater");
    builder.setup([](AppHandle&, const nlohmann::json& entry) -> Result<void> {
        Result<UpdaterConfiguration> configuration = read_updater_configuration(entry);
        if (!configuration) return configuration.error();
        return success();
    });
    return built(builder);
}

// Opens an address with the desktop's default handler for its scheme. Only the schemes the page's links
// may open are accepted, so that no page can start a local file or another program through it.
void open_with_default_handler(Invocation&& call) {
    auto path = text_argument(call.command, "path", call.payload);
    if (auto* error = std::get_if<ArgumentError>(&path)) return call.responder.reject(error->message);
    const std::string address(std::get<std::string_view>(path));
    std::optional<NavigationUrl> url = parse_navigation_url(address);
    const bool allowed = url && (url->scheme == "http" || url->scheme == "https" || url->scheme == "mailto" || url->scheme == "tel");
    if (!allowed) return call.responder.reject("Scoped shell IO error: the address " + address + " may not be opened");
    if (auto failure = open_in_system_browser(address)) return call.responder.reject(*failure);
    call.responder.resolve(nullptr);
}

std::unique_ptr<Plugin> shell_plugin() {
    PluginBuilder builder = plugin_without_commands_yet("shell");
    builder.page_script(std::string(embedded_page_script("link.js"))).command("open", open_with_default_handler);
    return built(builder);
}

std::unique_ptr<Plugin> plugin_with_script(std::string name, std::string_view script_file) {
    PluginBuilder builder = plugin_without_commands_yet(std::move(name));
    builder.page_script(std::string(embedded_page_script(script_file)));
    return built(builder);
}

std::unique_ptr<Plugin> plain_plugin(std::string name) {
    PluginBuilder builder = plugin_without_commands_yet(std::move(name));
    return built(builder);
}

std::unique_ptr<Plugin> navigation_plugin() {
    PluginBuilder builder("navigation-handler");
    builder.on_navigation([](std::string_view webview_label, const NavigationUrl& url) {
        return handle_navigation(webview_label, url, open_in_system_browser);
    });
    return built(builder);
}

}  // namespace

std::string not_implemented_error(std::string_view command) { return std::string(command) + " is not implemented yet"; }

void add_shell_plugins(AppBuilder& builder) {
    builder.plugin(plain_plugin("process"))
        .plugin(updater_plugin())
        .plugin(plain_plugin("http"))
        .plugin(shell_plugin())
        .plugin(plain_plugin("decoration"))
        .plugin(plain_plugin("global-shortcut"))
        .plugin(plugin_with_script("dialog", "dialog.js"))
        .plugin(plain_plugin("fs"))
        // Key storage stands before the navigation guard, so that the guard stays the last plug-in.
        .plugin(plain_plugin("key-storage"))
        .plugin(navigation_plugin());
    builder.command_handler(dispatch_command);
}

}  // namespace paldrix
