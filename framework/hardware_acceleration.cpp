/*
 * Settles on or off in two steps: the forcing string is compared first, exactly and
 * case-sensitively, and the renderer probe runs only when that string decides nothing. The start
 * function merely supplies the environment value, the real probe and stderr.
 */
#include "framework/hardware_acceleration.hpp"

#include <cstdlib>
#include <string_view>

namespace paldrix {

HardwareAcceleration choose_hardware_acceleration(const char* forced_value, const std::function<bool()>& hardware_renderer_available,
                                                  std::FILE* warnings) {
    // getenv returns null for an unset variable, and a string_view must not be built from null.
    const std::string_view forced = forced_value ? forced_value : "";
    if (forced == "on") return HardwareAcceleration::on;
    if (forced == "off") return HardwareAcceleration::off;
    // A mistyped value must not keep the program from starting: it is named and the machine decides.
    if (!forced.empty()) {
        std::fprintf(warnings, "Paldrix: %s=\"%.*s\" is neither \"on\" nor \"off\"; ignoring it\n", hardware_acceleration_variable,
                     static_cast<int>(forced.size()), forced.data());
    }
    return hardware_renderer_available() ? HardwareAcceleration::on : HardwareAcceleration::off;
}

HardwareAcceleration hardware_acceleration_at_start() {
    return choose_hardware_acceleration(std::getenv(hardware_acceleration_variable), hardware_renderer_available, stderr);
}

}  // namespace paldrix
