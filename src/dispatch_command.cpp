/*
 * Answers the one command "greet"; for other names it returns before looking at the payload. A bad
 * argument still counts as handled and gives a failed answer.
 */
#include "src/dispatch_command.hpp"

namespace paldrix {

std::optional<CommandAnswer> dispatch_command(std::string_view command, const CommandPayload& payload) {
    if (command != "greet") return std::nullopt;
    auto name = text_argument(command, "name", payload);
    if (auto* error = std::get_if<ArgumentError>(&name)) return CommandAnswer{false, error->message};
    return CommandAnswer{true, "Hello, " + std::string(std::get<std::string_view>(name)) + std::string(kGreetingTail)};
}

}  // namespace paldrix
