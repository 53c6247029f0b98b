#pragma once

// The plug-in command API: what a command handler receives and how it answers.
//
// A handler is a function of one Invocation. It may answer at once or keep the invocation's Responder
// (it is copyable) and answer later, from any thread: the answer is always carried to the calling web
// view on the main thread, through the main loop. Exactly one answer reaches the page: the first call
// of resolve*/reject counts, later ones are ignored, and a Responder whose last copy goes away without
// an answer rejects the call with a text that names the command.
//
//     PluginBuilder("updater")
//         .command("check", [](Invocation&& call) {
//             auto endpoint = text_argument(call.command, "endpoint", call.payload);
//             ...
//             call.responder.resolve(nlohmann::json{{"rid", rid}});
//         })
//         .build();

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/command_arguments.hpp"
#include "framework/result.hpp"

namespace paldrix {

class WebviewHandle;

// The body of an answer: a JSON value, raw bytes, or a text.
using AnswerBody = std::variant<nlohmann::json, std::vector<std::uint8_t>, std::string>;

struct CommandResponse {
    bool ok = true;
    AnswerBody body;  // for a failure, the error text
};

// The application's own answer to one of its commands (not a plug-in command).
struct CommandAnswer {
    bool ok;
    nlohmann::json value;
};

// The application's command handler: nothing for a command it does not know.
using ApplicationCommandHandler =
    std::function<std::optional<CommandAnswer>(std::string_view command, const CommandPayload& payload)>;

// The one-shot answer of a call. Cheap to copy; every copy answers the same call.
class Responder {
public:
    // Runs once, on the main thread, with the call's answer.
    using Sink = std::function<void(CommandResponse)>;

    Responder(Sink sink, std::string command);

    void resolve(nlohmann::json value) const;
    void resolve_bytes(std::vector<std::uint8_t> bytes) const;
    void resolve_text(std::string text) const;
    void reject(std::string error) const;
    // The error's text, or {"code", "message"} when it names its cause, so that the page can word it by code.
    void reject(const Error& error) const;
    void answer(CommandResponse response) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct Invocation {
    AppHandle application;
    std::string command;       // the whole name, such as "plugin:window|hide"
    std::string command_word;  // the part after "|", such as "hide"
    CommandPayload payload;
    std::map<std::string, std::string> headers;  // request headers, names in lower case
    std::shared_ptr<WebviewHandle> webview;      // the calling web view
    std::vector<std::uint64_t> scope_ids;        // the permission scopes that granted the call
    Responder responder;
};

using CommandHandler = std::function<void(Invocation&&)>;

}  // namespace paldrix
