#pragma once

#include <string>
#include <string_view>

namespace paldrix {

// The custom scheme under which the embedded assets are served; pages run at this origin.
inline constexpr std::string_view app_scheme = "paldrix";
inline constexpr std::string_view app_origin = "paldrix://localhost";

// Host names whose http and https pages count as the application's own: the loopback name, and the host
// the assets would have if they were served under an http origin.
inline constexpr std::string_view loopback_host = "localhost";
inline constexpr std::string_view app_host = "paldrix.localhost";

// The address of an application page: the entry page is the origin's root.
std::string app_page_url(std::string_view page);

}  // namespace paldrix
