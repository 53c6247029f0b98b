#include "framework/gtk/web_view_settings_gtk.hpp"

namespace paldrix {

GObjectPtr<WebKitSettings> web_view_settings(HardwareAcceleration acceleration) {
    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    // Always or never, decided once: the web view's own default enters compositing at the page's first
    // layered or animated element, and that switch is what stalls the first screen on a software GL.
    webkit_settings_set_hardware_acceleration_policy(settings.get(), acceleration == HardwareAcceleration::on
                                                                         ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                         : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

}  // namespace paldrix
