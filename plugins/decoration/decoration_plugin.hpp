#pragma once

#include <string_view>

#include "framework/plugin.hpp"

namespace paldrix {

// The event that the window-decoration plug-in emits to a window each time its web view has loaded a page.
inline constexpr std::string_view decoration_page_load_event = "decoration://page-load";

// The window-decoration plug-in, "decoration": show_snap_overlay answers success (this platform has no
// snap overlay to show), and every finished page load emits decoration_page_load_event to its window.
PluginBuilder decoration_plugin();

}  // namespace paldrix
