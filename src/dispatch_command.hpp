#pragma once

#include <optional>
#include <string_view>

#include "framework/command_arguments.hpp"

namespace paldrix {

// The answer to a command: a value for the success callback, or an error value for the error callback.
struct CommandAnswer {
    bool ok;
    nlohmann::json value;
};

// The text that follows the name in greet's answer.
inline constexpr std::string_view kGreetingTail = "! Native code greets you warmly!";

// The application's own command handler. Answers nothing (not handled) for a name it does not know, so
// that the bridge can report the command as not found.
std::optional<CommandAnswer> dispatch_command(std::string_view command, const CommandPayload& payload);

}  // namespace paldrix
