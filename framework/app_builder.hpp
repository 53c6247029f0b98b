#pragma once

#include <functional>
#include <memory>

#include "framework/app_manifest.hpp"
#include "framework/plugin.hpp"
#include "framework/result.hpp"

namespace paldrix {

class Application;

using SetupHook = std::function<Result<void>(Application&)>;

// Collects the application's parts until the build: the plug-ins in registration order and the
// setup hook that runs once the event loop is ready.
class AppBuilder {
public:
    AppBuilder();

    AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
    AppBuilder& setup(SetupHook hook);

    std::vector<std::string> plugin_names() const { return plugins_.names(); }

    // Makes the shared state and the window system, then initialises every plug-in in order with
    // its configuration entry. Must run on the process's main thread.
    Result<std::unique_ptr<Application>> build(ApplicationManifest manifest) &&;

private:
    PluginStore plugins_;
    SetupHook setup_;
};

}  // namespace paldrix
