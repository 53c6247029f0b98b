#include "framework/application.hpp"

#include <cstdlib>
#include <thread>

#include "framework/fatal.hpp"

namespace paldrix {

Application::Application(std::unique_ptr<WindowSystemRuntime> runtime, SetupHook setup, std::shared_ptr<AppManager> manager)
    : runtime_(std::move(runtime)), setup_(std::move(setup)), manager_(manager), handle_(std::move(manager), runtime_.get()) {}

void Application::run() {
    manager_->record_main_thread(std::this_thread::get_id());
    // The runtime is taken out of the application for the loop; the handle keeps pointing at it,
    // and it is never destroyed because the loop ends the process.
    WindowSystemRuntime* runtime = runtime_.release();
    runtime->run([this] { on_ready(); });
    // The compiler cannot see through the virtual call that the loop never comes back.
    std::abort();
}

void Application::on_ready() {
    // The configuration declares no window of its own, so none is made before the hook; the hook
    // is taken out so that it can only ever run once.
    SetupHook hook = std::exchange(setup_, nullptr);
    if (!hook) return;
    Result<void> setup = hook(*this);
    if (!setup) fail_fatally("Failed to setup app: error encountered during setup hook: " + setup.error().message);
}

}  // namespace paldrix
