#pragma once

#include "framework/plugin.hpp"

namespace paldrix {

// "process": exit {code} ends the program with that code, restart {} starts it again; both run the exit
// clean-up first and neither is answered, since the program ends.
PluginBuilder process_plugin();

}  // namespace paldrix
