#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/command.hpp"
#include "framework/navigation.hpp"
#include "framework/result.hpp"

namespace paldrix {

class AppHandle;
class WebviewHandle;

// A named part of the application that the framework drives in registration order: it is
// initialised with its configuration entry, may bring a script that runs in every page, may refuse
// navigations and answers the page's commands addressed "plugin:<name>|<command>".
class Plugin {
public:
    virtual ~Plugin() = default;

    virtual const std::string& name() const = 0;
    // Called with the entry of the plug-in configuration stored under this plug-in's name, or null.
    // The start-up work runs at the first call only; later calls do nothing more.
    virtual Result<void> initialise(AppHandle& application, const nlohmann::json& configuration) = 0;
    virtual std::optional<std::string> page_script() const = 0;
    // Whether the web view labelled webview_label may go to url; true unless the plug-in says otherwise.
    virtual bool allows_navigation(std::string_view webview_label, const NavigationUrl& url) = 0;
    // Called on the main thread each time a web view has finished loading a page.
    virtual void page_loaded(AppHandle& application, WebviewHandle& webview) = 0;
    // The handler of one of its commands, by command word; nothing for a command it does not have.
    virtual std::optional<CommandHandler> command_handler(std::string_view command_word) const = 0;
    // Called once on the main thread when the event loop has ended, before the exit clean-up: the last moment to
    // stop and wait for work that runs beside the loop.
    virtual void application_exiting() = 0;
};

// Names that belong to the framework itself and cannot be taken by a plug-in: the framework's own name,
// its core command groups and its channel plug-in, whose commands the page must always reach unchanged.
inline constexpr std::string_view reserved_plugin_names[] = {
    "core", "framework", "path", "event", "window", "webview", "app", "resources", "image", "menu", "__CHANNEL__"};

// Makes a plug-in from a registration name and the hooks set on it; a hook left unset keeps its
// default (no setup step, no page script, every navigation allowed, no command).
class PluginBuilder {
public:
    using SetupHook = std::function<Result<void>(AppHandle&, const nlohmann::json&)>;
    using NavigationHook = std::function<bool(std::string_view webview_label, const NavigationUrl& url)>;
    using PageLoadHook = std::function<void(AppHandle&, WebviewHandle&)>;
    using ExitHook = std::function<void()>;

    explicit PluginBuilder(std::string name);
    PluginBuilder& setup(SetupHook hook);
    PluginBuilder& page_script(std::string script);
    PluginBuilder& on_navigation(NavigationHook hook);
    PluginBuilder& on_page_load(PageLoadHook hook);
    PluginBuilder& on_exit(ExitHook hook);
    // The handler of "plugin:<name>|<command_word>".
    PluginBuilder& command(std::string command_word, CommandHandler handler);
    // Answers every command word that has no handler of its own.
    PluginBuilder& other_commands(CommandHandler handler);

    // Refuses the reserved names.
    Result<std::unique_ptr<Plugin>> build();
    // For the framework's own groups, whose names are the reserved ones.
    std::unique_ptr<Plugin> build_framework_plugin();

private:
    std::string name_;
    SetupHook setup_;
    std::optional<std::string> page_script_;
    NavigationHook navigation_;
    PageLoadHook page_load_;
    ExitHook exit_;
    std::map<std::string, CommandHandler, std::less<>> commands_;
    CommandHandler other_commands_;
};

// The ordered plug-ins of an application, at most one per name. The order is registration order
// and nothing sorts it: initialisation, navigation hooks and page scripts all walk it from the front.
class PluginStore {
public:
    // Removes (and destroys) any plug-in of the same name, then appends the new one.
    void register_plugin(std::unique_ptr<Plugin> plugin);

    std::vector<std::string> names() const;
    bool contains(std::string_view name) const;

    // Initialises every plug-in in order and stops at the first failure, whose error names the
    // plug-in and carries its text.
    Result<void> initialise_all(AppHandle& application, const nlohmann::json& plugin_configuration);

    // Initialises one plug-in with its entry and, when that succeeds, registers it.
    Result<void> add_initialised(AppHandle& application, std::unique_ptr<Plugin> plugin,
                                 const nlohmann::json& plugin_configuration);

    // Asks the navigation hooks in order and stops at the first refusal.
    bool allows_navigation(std::string_view webview_label, const NavigationUrl& url) const;

    std::optional<CommandHandler> command_handler(std::string_view plugin, std::string_view command_word) const;

    // The plug-ins' page scripts in order, each wrapped in a function that is called at once so
    // that their top-level names stay their own.
    std::vector<std::string> page_scripts() const;

    // Tells every plug-in, in order, that the web view has finished loading a page.
    void page_loaded(AppHandle& application, WebviewHandle& webview) const;

    // Tells every plug-in, in order, that the application is ending.
    void application_exiting() const;

private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace paldrix
