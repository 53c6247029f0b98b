#pragma once

#include <string>
#include <string_view>

#include "framework/app_builder.hpp"

namespace paldrix {

// Registers the shell's plug-ins in their fixed order, then the application's command handler. The order
// is the order in which the framework initialises them, asks their navigation hooks (the navigation
// guard, last, decides every navigation) and installs their page scripts.
void add_shell_plugins(AppBuilder& builder);

}  // namespace paldrix
