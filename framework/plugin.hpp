#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"

namespace paldrix {

class AppHandle;

// A named part of the application that the framework drives in registration order: it is
// initialised with its configuration entry and may bring a script that runs in every page.
class Plugin {
public:
    virtual ~Plugin() = default;

    virtual const std::string& name() const = 0;
    // Called once while the application is built, with the entry of the plug-in configuration
    // stored under this plug-in's name, or null.
    virtual Result<void> initialise(AppHandle& application, const nlohmann::json& configuration) = 0;
    virtual std::optional<std::string> page_script() const = 0;
};

// Names that belong to the framework itself and cannot be taken by a plug-in.
inline constexpr std::string_view reserved_plugin_names[] = {"core", "framework"};

// Makes a plug-in from a registration name and the hooks set on it; a hook left unset keeps its
// default (no setup step, no page script).
class PluginBuilder {
public:
    using SetupHook = std::function<Result<void>(AppHandle&, const nlohmann::json&)>;

    explicit PluginBuilder(std::string name);
    PluginBuilder& setup(SetupHook hook);
    PluginBuilder& page_script(std::string script);
    Result<std::unique_ptr<Plugin>> build();

private:
    std::string name_;
    SetupHook setup_;
    std::optional<std::string> page_script_;
};

// The ordered plug-ins of an application, at most one per name. The order is registration order
// and nothing sorts it: initialisation and page scripts both walk it from the front.
class PluginStore {
public:
    // Removes (and destroys) any plug-in of the same name, then appends the new one.
    void register_plugin(std::unique_ptr<Plugin> plugin);

    std::vector<std::string> names() const;

    // Initialises every plug-in in order and stops at the first failure, whose error names the
    // plug-in and carries its text.
    Result<void> initialise_all(AppHandle& application, const nlohmann::json& plugin_configuration);

    // The plug-ins' page scripts in order, each wrapped in a function that is called at once so
    // that their top-level names stay their own.
    std::vector<std::string> page_scripts() const;

private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace paldrix
