#pragma once

#include "framework/plugin.hpp"

namespace paldrix {

// The window-decoration plug-in, "decoration": show_snap_overlay answers success (this platform has no
// snap overlay to show).
PluginBuilder decoration_plugin();

}  // namespace paldrix
