#include "src/system_browser.hpp"

#include <gio/gio.h>

namespace paldrix {

std::optional<std::string> open_in_system_browser(const std::string& url) {
    g_autoptr(GError) error = nullptr;
    // GIO resolves the handler from the desktop's MIME associations and starts it directly: no shell
    // ever sees the address, so nothing in it can be taken for a command or an option.
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
    return std::string(error->message) + " (os error " + std::to_string(error->code) + ")";
}

}  // namespace paldrix
