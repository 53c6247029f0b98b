#pragma once

#include <optional>
#include <string_view>

#include "framework/command.hpp"

namespace paldrix {

// The text that follows the name in greet's answer.
inline constexpr std::string_view kGreetingTail = "! Native code greets you warmly!";

// The application's own command handler. Answers nothing (not handled) for a name it does not know, so
// that the bridge can report the command as not found.
std::optional<CommandAnswer> dispatch_command(std::string_view command, const CommandPayload& payload);

}  // namespace paldrix
