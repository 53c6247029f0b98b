#pragma once

#include <webkit2/webkit2.h>

#include "framework/gobject_ptr.hpp"
#include "framework/hardware_acceleration.hpp"

namespace paldrix {

// The settings that every web view of the application shares.
GObjectPtr<WebKitSettings> web_view_settings(HardwareAcceleration acceleration);

}  // namespace paldrix
