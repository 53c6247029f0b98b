#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace paldrix {

// A navigation target as the framework hands it to the plug-ins' navigation hooks: the scheme and host
// are lower-cased and normalised (ASCII host, IPv6 in brackets, no user, password or port), and `text`
// is the whole serialised address.
struct NavigationUrl {
    std::string scheme;
    std::optional<std::string> host;
    std::string text;
};

// Parses an address for the navigation hooks; nothing when it does not parse, and such a navigation
// is let through without asking any hook.
std::optional<NavigationUrl> parse_navigation_url(std::string_view text);

}  // namespace paldrix
