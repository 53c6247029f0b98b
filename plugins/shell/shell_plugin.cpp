/*
 * Lets the page open an address in another program, through an opener that the caller of the
 * plug-in supplies. An address reaches the opener only after refuse_to_open has passed it by
 * scheme and shape. Both that check and the opener answer an optional text: empty means success,
 * and a text is the reason sent back to the page.
 */
#include "plugins/shell/shell_plugin.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "framework/page_scripts.hpp"
#include "plugins/common/plugin_arguments.h"

namespace paldrix {
namespace {

// The schemes that open in another program without running anything of the page's choosing. Web
// addresses must name a host; mail and telephone addresses only need something after the colon.
constexpr std::array<std::string_view, 2> web_schemes = {"http", "https"};
constexpr std::array<std::string_view, 2> contact_schemes = {"mailto", "tel"};

std::string lower_case(std::string_view text) {
    std::string lowered(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char above 0x7f can be.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    return lowered;
}

bool has_control_characters(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Expects the part after the colon. "//example.org/a" leaves "example.org" and passes, while
// "///a" leaves nothing before the slash and fails. Without any delimiter the whole remainder
// counts as the host.
bool names_a_host(std::string_view rest) {
    if (!rest.starts_with("//")) return false;
    rest.remove_prefix(2);
    const auto host_end = rest.find_first_of("/?#");
    return !rest.substr(0, host_end).empty();
}

}  // namespace

std::optional<std::string> refuse_to_open(const std::string& address) {
    const std::string refusal = "Refused to open `" + address + "`: only http, https, mailto and tel addresses are opened";
    const auto colon = address.find(':');
    // Control characters are looked for in the whole address, so a line break after a valid scheme
    // is refused too.
    if (colon == std::string::npos || has_control_characters(address)) return refusal;
    const std::string scheme = lower_case(std::string_view(address).substr(0, colon));
    const std::string_view rest = std::string_view(address).substr(colon + 1);
    if (std::find(web_schemes.begin(), web_schemes.end(), scheme) != web_schemes.end()) {
        return names_a_host(rest) ? std::nullopt : std::optional(refusal);
    }
    if (std::find(contact_schemes.begin(), contact_schemes.end(), scheme) != contact_schemes.end()) {
        // "tel:" has nothing after the colon and is refused; "tel:123" passes.
        return rest.empty() ? std::optional(refusal) : std::nullopt;
    }
    return refusal;
}

PluginBuilder shell_plugin(AddressOpener open) {
    PluginBuilder builder("shell");
    builder.page_script(std::string(embedded_page_script("link.js")))
        .command("open", [open = std::move(open)](Invocation&& call) {
            Result<std::string> address = string_argument(call, "path");
            if (!address) return call.responder.reject(address.error().message);
            // Naming another program to open the address with would let the page choose what runs.
            const nlohmann::json& arguments = named_arguments(call);
            // An explicit null counts as no program named.
            if (arguments.contains("with") && !arguments["with"].is_null()) {
                return call.responder.reject("Opening an address with a named program is not supported");
            }
            if (auto refusal = refuse_to_open(address.value())) return call.responder.reject(*refusal);
            if (auto failure = open(address.value())) return call.responder.reject(*failure);
            call.responder.resolve(nullptr);
        });
    return builder;
}

}  // namespace paldrix
