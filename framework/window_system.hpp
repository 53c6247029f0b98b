#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_manifest.hpp"
#include "framework/result.hpp"

namespace paldrix {

class AppManager;
class WindowControl;

struct LogicalSize {
    double width = 0;
    double height = 0;
};

// Everything the window system needs to make one window with its web view.
struct WindowRequest {
    std::string label;
    std::string url;
    std::string title;
    LogicalSize inner_size;
    WindowIcon icon;
    // Installed at document start in the top frame, in this order, before the page's own scripts.
    std::vector<std::string> page_scripts;
};

// The window system on the main thread: its event loop, and the windows and web views it makes.
// The platform backend lives in an implementation file; nothing here names a toolkit type.
class WindowSystemRuntime {
public:
    virtual ~WindowSystemRuntime() = default;

    // Makes the native window and its web view at once; an error when either cannot be made.
    virtual Result<void> create_window(const WindowRequest& request) = 0;

    // The window under a label, for the core window commands; null when there is none. Main thread only.
    virtual WindowControl* window(std::string_view label) = 0;

    // Runs the event loop. on_ready runs at its first event. The loop ends when the last window is
    // gone; the process then exits with code 0. A failure raised while an event was handled stops
    // the delivery of events and is raised again from here, outside the toolkit's frames.
    [[noreturn]] virtual void run(std::function<void()> on_ready) = 0;

    // Ends the event loop as the close of the last window does, with the exit clean-up, and then the
    // process with exit_code. after_cleanup (when set) runs after the clean-up, just before the exit.
    virtual void exit(int exit_code, std::function<void()> after_cleanup) = 0;
};

// Creates the runtime on the calling thread, which must be the process's main thread. Failures
// (no display, a call away from the main thread) are fatal.
std::unique_ptr<WindowSystemRuntime> create_window_system_runtime(AppManager& manager);

}  // namespace paldrix
