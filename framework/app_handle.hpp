#pragma once

#include <memory>

namespace paldrix {

class AppManager;
class WindowSystemRuntime;

// A cloneable handle to the running application: its shared state and its window system.
class AppHandle {
public:
    AppHandle(std::shared_ptr<AppManager> manager, WindowSystemRuntime* runtime)
        : manager_(std::move(manager)), runtime_(runtime) {}

    AppManager& manager() const { return *manager_; }
    // The runtime lives until the process ends: running it never returns.
    WindowSystemRuntime& runtime() const { return *runtime_; }

private:
    std::shared_ptr<AppManager> manager_;
    WindowSystemRuntime* runtime_;
};

}  // namespace paldrix
