#pragma once

#include <functional>
#include <string_view>

#include "framework/app_builder.hpp"
#include "src/context_thread.hpp"

namespace paldrix {

inline constexpr std::string_view run_failure_message = "error while running application";

// The parts of start-up, fixed for the program; tests replace single steps to reach failure paths.
struct StartupSteps {
    std::function<void(AppBuilder&)> add_plugins;
    SetupHook setup_hook;
    std::function<ApplicationManifest()> build_context;
    ThreadOperations threads;
};

StartupSteps program_startup_steps();

// Assembles the builder, builds the manifest on the context thread, builds the application and runs
// its event loop on the calling thread. Never returns; start-up failures propagate as FatalFailure.
[[noreturn]] void run_application();
[[noreturn]] void run_application_with(StartupSteps steps);

}  // namespace paldrix
