#include "src/navigation_guard.hpp"

#include "framework/app_origin.hpp"

namespace paldrix {
namespace {

// Each line goes out whole in one write, and standard output is flushed at once, so that a reader of a
// pipe sees every decision when it is made and lines from other threads never interleave with it.
void write_line(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

bool is_own_host(const std::optional<std::string>& host) {
    return host && (*host == loopback_host || *host == app_host);
}

}  // namespace

bool handle_navigation(std::string_view webview_label, const NavigationUrl& url, const SystemBrowserOpener& open_externally,
                       NavigationStreams streams) {
    write_line(streams.out, "[Navigation] " + std::string(webview_label) + " attempting to navigate to: " + url.text + "\n");

    if (url.scheme == app_scheme) {
        write_line(streams.out, "[Navigation] Allowing " + std::string(app_scheme) + " scheme navigation\n");
        return true;
    }

    if (url.scheme != "http" && url.scheme != "https") {
        write_line(streams.out, "[Navigation] Blocking navigation to unsupported scheme: " + url.scheme + "\n");
        return false;
    }

    if (is_own_host(url.host)) {
        write_line(streams.out, "[Navigation] Allowing " + std::string(loopback_host) + " navigation: " + url.text + "\n");
        return true;
    }

    write_line(streams.out, "[Navigation] Intercepting external link: " + url.text + "\n");
    if (auto error = open_externally(url.text)) {
        write_line(streams.err, "[Navigation] Failed to open URL in system browser: " + *error + "\n");
    }
    return false;
}

}  // namespace paldrix
