#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/webview_handle.hpp"

namespace paldrix {

// What the core window and web-view commands report beyond WindowControl, read with the platform's own
// calls on WindowControl::native_window(). Positions and sizes are physical pixels. Main thread only.

struct PhysicalPosition {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition work_area_position;
    PhysicalSize work_area_size;
    double scale_factor = 1;
};

enum class WindowTheme { light, dark };

struct WindowState {
    bool focused = false;
    bool minimized = false;
    bool decorated = false;
    bool resizable = false;
    bool closable = false;
    bool enabled = false;
    bool always_on_top = false;
    PhysicalPosition inner_position;
    PhysicalPosition outer_position;
    PhysicalSize outer_size;
    WindowTheme theme = WindowTheme::light;
};

WindowState window_state(const WindowControl& window);

std::optional<Monitor> current_monitor(const WindowControl& window);
std::optional<Monitor> primary_monitor(const WindowControl& window);
std::vector<Monitor> available_monitors(const WindowControl& window);
// The monitor that holds a point given in physical pixels of the desktop.
std::optional<Monitor> monitor_from_point(const WindowControl& window, double x, double y);
// Where the pointer is on the desktop; nothing when the display has no pointer.
std::optional<PhysicalPosition> cursor_position(const WindowControl& window);

// The web view's place within its window and its size.
PhysicalPosition webview_position(const WindowControl& window);
PhysicalSize webview_size(const WindowControl& window);

}  // namespace paldrix
