#pragma once

#include <optional>
#include <string>

namespace paldrix {

// Hands one address, unchanged and as a single value, to the desktop's default handler for its scheme.
// Returns at once (it never waits for the browser); answers the error text when no handler could be started.
std::optional<std::string> open_in_system_browser(const std::string& url);

}  // namespace paldrix
