#pragma once

#include "framework/app_manifest.hpp"

namespace paldrix {

// The 32 x 32 RGBA icon of every window that sets none of its own: a white rounded square holding
// a blue-grey speech bubble, its corners fully transparent.
WindowIcon default_window_icon();

}  // namespace paldrix
