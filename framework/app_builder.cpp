/*
 * Gathers an application's parts through chained calls, then turns them into a running set of
 * objects in one consuming build. The collected plug-ins, key and command handler move into the
 * shared manager, the window system is made from that manager, and the application takes both.
 * Plug-ins start last, because starting one needs the application's handle.
 */
#include "framework/app_builder.hpp"

#include "framework/application.hpp"
#include "framework/core_commands.hpp"
#include "framework/invoke_key.hpp"

namespace paldrix {

// A builder on which setup was not called still passes on a callable hook, one that succeeds at
// once.
AppBuilder::AppBuilder() : setup_([](Application&) { return success(); }), invoke_key_(make_invoke_key()) {}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.register_plugin(std::move(plugin));
    return *this;
}

AppBuilder& AppBuilder::command_handler(ApplicationCommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::refuse_on_endpoint_for_tests(std::string command) {
    endpoint_refuses_for_tests_ = std::move(command);
    return *this;
}

Result<std::unique_ptr<Application>> AppBuilder::build(ApplicationManifest manifest) && {
    // The members are moved out here, so a builder can be built from only once.
    auto manager = std::make_shared<AppManager>(std::move(manifest), std::move(plugins_), std::move(invoke_key_),
                                                std::move(command_handler_));
    manager->endpoint_refuses_for_tests = std::move(endpoint_refuses_for_tests_);
    auto runtime = create_window_system_runtime(*manager);
    manager->record_main_thread(std::this_thread::get_id());
    auto application = std::make_unique<Application>(std::move(runtime), std::move(setup_), manager);
    // Refers into the manager, which the local shared pointer keeps alive throughout the build.
    const nlohmann::json& configuration = manager->configuration.plugin_configuration;

    // The store stays locked while a plug-in starts, so a plug-in's setup step must not register
    // another plug-in.
    Result<void> initialised = manager->with_plugins([&](PluginStore& plugins) -> Result<void> {
        auto added = [&](std::unique_ptr<Plugin> plugin) { return plugins.add_initialised(application->handle(), std::move(plugin), configuration); };
        for (auto& group : core_command_groups()) {
            // The first failure ends the lambda and unlocks the store; build then returns the
            // error and drops the application.
            if (Result<void> result = added(std::move(group)); !result) return result;
        }
        if (Result<void> result = added(channel_plugin()); !result) return result;
        return plugins.initialise_all(application->handle(), configuration);
    });
    if (!initialised) return initialised.error();
    return application;
}

}  // namespace paldrix
