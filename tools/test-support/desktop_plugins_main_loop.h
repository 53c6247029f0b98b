#pragma once

// Test helper for the desktop plug-ins: runs the default GLib main context until a condition
// holds or a deadline passes, so tests wait for real events instead of sleeping.

#include <glib.h>

#include <chrono>
#include <functional>

namespace paldrix::testing {

inline bool run_main_loop_until(const std::function<bool()>& condition,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A short timer keeps the iteration from blocking forever when no source is ready.
    const guint wake_up = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool reached = condition();
    while (!reached && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        reached = condition();
    }
    g_source_remove(wake_up);
    return reached;
}

}  // namespace paldrix::testing
