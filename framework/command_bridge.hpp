#pragma once

// The command bridge: every call from a page arrives here, by either transport, and is answered exactly
// once. The transports (the command endpoint scheme and the script message handler) live with the window
// system; this file holds what they share and what can be tested without a web view.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/command.hpp"
#include "framework/result.hpp"
#include "permission_types.h"

namespace paldrix {

class WebviewHandle;

// The second custom scheme: the page posts each call to "<scheme>://localhost/<encoded command>".
inline constexpr std::string_view command_endpoint_scheme = "paldrix-ipc";
inline constexpr std::string_view command_endpoint_base = "paldrix-ipc://localhost/";
// The script message handler that carries calls once the endpoint has failed.
inline constexpr std::string_view message_handler_name = "paldrixIpc";
inline constexpr std::string_view invalid_invoke_key_error = "Invalid invoke key";

// One call as either transport hands it over.
struct BridgeRequest {
    std::string command;
    std::string invoke_key;
    CommandPayload payload;
    std::map<std::string, std::string> headers;  // names in lower case
};

// Checks the key, then the permission data for the caller, then runs the command's handler: a plug-in
// command, the application's own handler, or a named error. The responder is answered exactly once.
void handle_bridge_request(const AppHandle& application, BridgeRequest request, std::shared_ptr<WebviewHandle> caller,
                           Responder responder);

// The caller's origin: local only when the web view's current address is under the app scheme.
permissions::ExecutionContext origin_of(std::string_view current_url);

// The payload of a posted body by its content type: bytes for an octet stream, else JSON (an empty body
// is an empty object).
Result<CommandPayload> payload_from_body(std::string_view content_type, std::vector<std::uint8_t> body);

// An answer as the command endpoint sends it.
struct HttpAnswer {
    unsigned status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};
HttpAnswer http_answer(const CommandResponse& response);
HttpAnswer preflight_answer();

// A call that arrived through the script message handler, with its two callback ids.
struct MessageHandlerCall {
    BridgeRequest request;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
};
Result<MessageHandlerCall> parse_message_handler_text(std::string_view text);

// The script that hands an answer to the page's success or error callback; bytes become an array of numbers.
std::string answer_script(const MessageHandlerCall& call, const CommandResponse& response);

}  // namespace paldrix
