#pragma once

#include <functional>
#include <memory>

#include "framework/app_manifest.hpp"
#include "framework/command.hpp"
#include "framework/plugin.hpp"
#include "framework/result.hpp"

namespace paldrix {

class Application;

using SetupHook = std::function<Result<void>(Application&)>;

// Collects the application's parts until the build: the plug-ins in registration order, the
// application's own command handler and the setup hook that runs once the event loop is ready.
class AppBuilder {
public:
    AppBuilder();

    AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
    // Answers the commands that are not addressed to a plug-in ("greet"); the default handles none.
    AppBuilder& command_handler(ApplicationCommandHandler handler);
    AppBuilder& setup(SetupHook hook);
    // For end-to-end tests of the fallback transport only: posts of this command fail outright.
    AppBuilder& refuse_on_endpoint_for_tests(std::string command);

    std::vector<std::string> plugin_names() const { return plugins_.names(); }

    // Makes the shared state and the window system, adds the core command groups and the channel
    // plug-in behind the registered plug-ins (each started as it is added), then initialises every
    // plug-in in order with its configuration entry. Must run on the process's main thread.
    Result<std::unique_ptr<Application>> build(ApplicationManifest manifest) &&;

private:
    PluginStore plugins_;
    ApplicationCommandHandler command_handler_;
    SetupHook setup_;
    // Made with the builder, so that it exists before anything could be asked to carry it.
    std::string invoke_key_;
    std::string endpoint_refuses_for_tests_;
};

}  // namespace paldrix
