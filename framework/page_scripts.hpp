#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace paldrix {

// The injected page scripts as they are installed, file name (relative to framework/page-scripts/) and
// text, in install order.
struct EmbeddedPageScript {
    std::string_view file;
    std::string_view text;
};
std::span<const EmbeddedPageScript> embedded_page_scripts();

// The text of one embedded script; throws for a name that is not embedded (a build fault).
std::string_view embedded_page_script(std::string_view file);

// The eight global API scripts ("global-api/..."), in install order.
std::vector<std::string_view> global_api_page_scripts();

// The script world of the message relay, apart from the page's own.
inline constexpr std::string_view message_relay_world = "paldrix";

// The bridge script with its per-run values written in as JSON string literals.
std::string bridge_script(std::string_view invoke_key, std::string_view endpoint_base, std::string_view window_label,
                          std::string_view webview_label);

// The message relay with the invoke key written in; it runs in the relay's world, top frame only.
std::string message_relay_script(std::string_view invoke_key);

}  // namespace paldrix
