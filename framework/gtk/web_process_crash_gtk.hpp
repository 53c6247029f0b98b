#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

#include "framework/gobject_ptr.hpp"

namespace paldrix {

// A web process that ends unexpectedly leaves a dead, blank web view. The page is loaded again once; when
// the process ends again soon after, loading it again would only loop, so the user sees a plain message
// whose one way out is to quit.
class WebProcessCrashRecovery {
public:
    // How soon a second end counts as the page failing again.
    static constexpr std::chrono::seconds repeat_window{30};

    WebProcessCrashRecovery(std::string label, WebKitWebView* view, GtkWindow* window);
    WebProcessCrashRecovery(const WebProcessCrashRecovery&) = delete;
    WebProcessCrashRecovery& operator=(const WebProcessCrashRecovery&) = delete;

private:
    static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    void show_way_out();

    std::string label_;
    GtkWindow* window_;
    std::optional<std::chrono::steady_clock::time_point> last_reload_;
    bool told_ = false;
    SignalConnection terminated_;
};

}  // namespace paldrix
