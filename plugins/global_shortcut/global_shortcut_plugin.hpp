#pragma once

#include "framework/plugin.hpp"

namespace paldrix {

// "global-shortcut": register {shortcuts, handler: channel} (each press and release goes to the channel as
// {shortcut, id, state}), unregister {shortcuts}, unregister_all {} and is_registered {shortcut}. No
// shortcut exists until the page registers one.
PluginBuilder global_shortcut_plugin();

}  // namespace paldrix
