#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace paldrix {

// A navigation target as the framework hands it to the plug-ins' navigation hooks: the scheme and host
// as the web view reads them (scheme in lower case; for http and https the host in its ASCII form, IPv4
// in dotted decimal, IPv6 in brackets; no user, password or port), and `text`, the address as the web
// view gave it.
struct NavigationUrl {
    std::string scheme;
    std::optional<std::string> host;
    std::string text;
};

// Reads an address by the URL standard, as the web view does; nothing when the web view's parser would
// fail on it. Such an address is refused without asking any hook.
std::optional<NavigationUrl> parse_navigation_url(std::string_view text);

// The address for a log line: control characters written as \xNN, so that one address is one line.
std::string printable_address(std::string_view text);

}  // namespace paldrix
