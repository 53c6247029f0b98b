// The plug-ins' argument helpers over a payload as the page sends it (JSON, or raw bytes), and the
// arguments the plug-ins read themselves: a fetch request, an address to open, a callback channel.

#include <glib.h>

#include "framework/channel.hpp"
#include "framework/command_bridge.hpp"
#include "plugins/common/plugin_arguments.h"
#include "plugins/http/http_client.h"
#include "plugins/shell/shell_plugin.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using paldrix::fuzz::check;

namespace {

paldrix::Invocation invocation_of(paldrix::CommandPayload payload) {
    // No handler runs: the helpers read the payload and the command word only.
    return paldrix::Invocation{paldrix::AppHandle(nullptr, nullptr),
                               "plugin:fuzz|read",
                               "read",
                               std::move(payload),
                               {},
                               nullptr,
                               {},
                               paldrix::Responder([](paldrix::CommandResponse) {}, "plugin:fuzz|read")};
}

void check_fetch_request(const nlohmann::json& config) {
    const auto request = paldrix::http::read_fetch_request(config);
    if (!request) return;
    check(!request.value().method.empty() && request.value().method.find_first_of(" \r\n") == std::string::npos,
          "a method is one word");
    for (const auto& header : request.value().headers) {
        check(header.name.find_first_of(":\r\n") == std::string::npos && header.value.find_first_of("\r\n") == std::string::npos,
              "a header cannot carry another");
    }
}

void check_address(const std::string& address) {
    if (paldrix::refuse_to_open(address)) return;
    const std::string scheme = address.substr(0, address.find(':'));
    check(g_ascii_strcasecmp(scheme.c_str(), "http") == 0 || g_ascii_strcasecmp(scheme.c_str(), "https") == 0 ||
              g_ascii_strcasecmp(scheme.c_str(), "mailto") == 0 || g_ascii_strcasecmp(scheme.c_str(), "tel") == 0,
          "only web, mail and telephone addresses are opened");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the rest travels, as the page's call does: bytes or JSON, read by the
    // command bridge first.
    auto payload = paldrix::payload_from_body(data[0] == 0 ? "application/octet-stream" : "application/json",
                                              std::vector<std::uint8_t>(data + 1, data + size));
    if (!payload) return 0;
    const paldrix::Invocation call = invocation_of(std::move(payload).value());
    const nlohmann::json& arguments = paldrix::named_arguments(call);
    check(arguments.is_object(), "the named arguments are an object");

    if (const auto path = paldrix::string_argument(call, "path")) check_address(path.value());
    (void)paldrix::string_list_argument(call, "shortcuts");
    (void)paldrix::text_argument("read", "name", call.payload);
    if (const auto id = paldrix::id_argument(call, "rid")) {
        check(arguments["rid"].get<std::uint64_t>() == id.value(), "an id is the number sent");
    }
    if (arguments.contains("onEvent")) {
        if (const auto channel = paldrix::parse_channel_argument(arguments["onEvent"])) {
            const nlohmann::json written = "__CHANNEL__:" + std::to_string(*channel);
            check(paldrix::parse_channel_argument(written) == channel, "a channel argument written again reads the same");
        }
    }
    check_fetch_request(arguments.value("clientConfig", nlohmann::json()));
    return 0;
}
