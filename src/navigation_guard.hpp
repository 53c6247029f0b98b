#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/navigation.hpp"

namespace paldrix {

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
