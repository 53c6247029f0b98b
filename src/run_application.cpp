/*
 * Puts the program together in sequence: plug-ins, setup hook, manifest, application, event loop.
 * The steps come in as a struct of callables, so the same sequence runs with replaced parts.
 */
#include "src/run_application.hpp"

#include "framework/application.hpp"
#include "framework/fatal.hpp"
#include "manifest/app_context.hpp"
#include "src/main_window.hpp"
#include "src/plugin_set.hpp"

namespace paldrix {

StartupSteps program_startup_steps() {
    return StartupSteps{
        .add_plugins = add_shell_plugins,
        .setup_hook = create_main_window,
        .build_context = build_app_context,
        .threads = {},
    };
}

void run_application() { run_application_with(program_startup_steps()); }

void run_application_with(StartupSteps steps) {
    AppBuilder builder;
    steps.add_plugins(builder);
    builder.setup(std::move(steps.setup_hook));

    // The manifest is made on another thread, but this call waits for it, so the steps never
    // overlap.
    ApplicationManifest manifest = build_manifest_on_context_thread(std::move(steps.build_context), steps.threads);

    auto application = std::move(builder).build(std::move(manifest));
    if (!application) fail_fatally(std::string(run_failure_message) + ": " + application.error().message);
    // Must not return, since this function is declared noreturn.
    application.value()->run();
}

}  // namespace paldrix
