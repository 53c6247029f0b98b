#pragma once

namespace paldrix {

// The scheme under which the program serves its own pages, and the host names that count as the
// application's own: the loopback name, and the host the assets would have under an http origin.
inline constexpr const char* kAppScheme = "paldrix";
inline constexpr const char* kLoopbackHost = "localhost";
inline constexpr const char* kAppHost = "paldrix.localhost";

}  // namespace paldrix
