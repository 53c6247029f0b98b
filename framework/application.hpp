#pragma once

#include <memory>

#include "framework/app_builder.hpp"
#include "framework/app_manager.hpp"
#include "framework/window_system.hpp"

namespace paldrix {

// The built application: its window system, its shared state and the setup hook still to run.
class Application {
public:
    Application(std::unique_ptr<WindowSystemRuntime> runtime, SetupHook setup, std::shared_ptr<AppManager> manager);

    AppHandle& handle() { return handle_; }
    AppManager& manager() { return handle_.manager(); }

    // Records the calling thread as the main thread and runs the event loop; the setup hook runs
    // at its first event. Never returns: the process ends inside the loop, or a fatal failure
    // propagates out of here.
    [[noreturn]] void run();

private:
    void on_ready();

    std::unique_ptr<WindowSystemRuntime> runtime_;
    SetupHook setup_;
    std::shared_ptr<AppManager> manager_;
    AppHandle handle_;
};

}  // namespace paldrix
