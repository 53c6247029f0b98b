#pragma once

#include <cstdio>
#include <functional>

namespace paldrix {

// Whether the web view composites its layers with the GPU (on) or paints everything on the CPU (off).
// Compositing on a software GL costs a stall while the web view switches to it and about a hundred
// MiB more, so it is on only where a real GPU draws.
enum class HardwareAcceleration { on, off };

// Forces either choice: "on" or "off". Any other value is reported and ignored.
inline constexpr const char* hardware_acceleration_variable = "PALDRIX_HARDWARE_ACCELERATION";

// The choice for this start: the forcing value when it is "on" or "off", otherwise on exactly when
// hardware_renderer_available() answers true (asked only then). An unset or empty value forces
// nothing; an unknown one is reported on warnings.
HardwareAcceleration choose_hardware_acceleration(const char* forced_value, const std::function<bool()>& hardware_renderer_available,
                                                  std::FILE* warnings);

// The choice for this process: the variable from the environment, the machine's renderer, reports on
// standard error.
HardwareAcceleration hardware_acceleration_at_start();

// Whether the machine's GL stack offers a renderer that runs on a GPU. Platform backend; false when
// the stack cannot tell, since CPU rendering is the safe side.
bool hardware_renderer_available();

}  // namespace paldrix
