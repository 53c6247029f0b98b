#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace paldrix {

// A navigation target as the web view's URL parser hands it over: the scheme and host are already
// lower-cased and normalised, and `text` is the whole serialised address.
struct NavigationUrl {
    std::string scheme;
    std::optional<std::string> host;
    std::string text;
};

// Opens an address outside the program; answers the error text on failure.
using SystemBrowserOpener = std::function<std::optional<std::string>(const std::string& url)>;

struct NavigationStreams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

// Decides whether the web view may follow a main-frame navigation. The application's own pages stay in
// the web view; other web addresses go to the default browser; every other scheme is refused.
bool handle_navigation(std::string_view webview_label, const NavigationUrl& url, const SystemBrowserOpener& open_externally,
                       NavigationStreams streams = {});

}  // namespace paldrix
