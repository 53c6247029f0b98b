#include "framework/app_builder.hpp"

#include "framework/application.hpp"

namespace paldrix {

AppBuilder::AppBuilder() : setup_([](Application&) { return success(); }) {}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.register_plugin(std::move(plugin));
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Result<std::unique_ptr<Application>> AppBuilder::build(ApplicationManifest manifest) && {
    auto manager = std::make_shared<AppManager>(std::move(manifest), std::move(plugins_));
    auto runtime = create_window_system_runtime(*manager);
    manager->record_main_thread(std::this_thread::get_id());
    auto application = std::make_unique<Application>(std::move(runtime), std::move(setup_), manager);

    // The store stays locked while the plug-ins start, so a plug-in's setup step must not register
    // another plug-in.
    Result<void> initialised = manager->with_plugins([&](PluginStore& plugins) {
        return plugins.initialise_all(application->handle(), manager->configuration.plugin_configuration);
    });
    if (!initialised) return initialised.error();
    return application;
}

}  // namespace paldrix
