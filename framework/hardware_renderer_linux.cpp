// Tells a GPU renderer from Mesa's software rasterizers (llvmpipe, softpipe) through EGL's device list.
//
// Listing the devices loads no driver (a few milliseconds), and Mesa marks its software device as such,
// so a machine with no GPU (a virtual display, most virtual machines, a container) is told apart at once.
// A device that is not marked is confirmed by opening a display on it: that loads its driver, which
// fails for a render node that no installed driver serves (an older GPU that Mesa dropped), and Mesa
// names the driver it loaded, which tells its software fall-back apart.

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <array>
#include <string_view>

#include "framework/hardware_acceleration.hpp"

namespace paldrix {
namespace {

bool has_extension(const char* extensions, std::string_view wanted) {
    std::string_view rest = extensions ? extensions : "";
    while (!rest.empty()) {
        const std::size_t end = rest.find(' ');
        if (rest.substr(0, end) == wanted) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

template <typename Function>
Function egl_function(const char* name) {
    return reinterpret_cast<Function>(eglGetProcAddress(name));
}

bool is_software_driver(std::string_view driver) { return driver == "swrast" || driver == "kms_swrast"; }

bool draws_on_gpu(EGLDeviceEXT device) {
    const auto query_device_string = egl_function<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
    const auto platform_display = egl_function<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    if (!query_device_string || !platform_display) return false;
    if (has_extension(query_device_string(device, EGL_EXTENSIONS), "EGL_MESA_device_software")) return false;

    EGLDisplay display = platform_display(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return false;
    bool hardware = true;
    // Other vendors' stacks have no software fall-back behind a GPU device, and do not name a driver.
    const auto driver_name = egl_function<PFNEGLGETDISPLAYDRIVERNAMEPROC>("eglGetDisplayDriverName");
    if (driver_name && has_extension(eglQueryString(display, EGL_EXTENSIONS), "EGL_MESA_query_driver")) {
        const char* driver = driver_name(display);
        hardware = driver && !is_software_driver(driver);
    }
    eglTerminate(display);
    return hardware;
}

}  // namespace

bool hardware_renderer_available() {
    if (!has_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_enumeration")) return false;
    const auto query_devices = egl_function<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
    std::array<EGLDeviceEXT, 16> devices{};
    EGLint count = 0;
    if (!query_devices || !query_devices(static_cast<EGLint>(devices.size()), devices.data(), &count)) return false;
    for (EGLint index = 0; index < count; ++index) {
        if (draws_on_gpu(devices[static_cast<std::size_t>(index)])) return true;
    }
    return false;
}

}  // namespace paldrix
