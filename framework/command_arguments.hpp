#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace paldrix {

// What a command call carries: a JSON value, or raw bytes sent as an octet stream.
using CommandPayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct ArgumentError {
    std::string message;
};

// Looks up one argument as text. A view into the payload, valid while the payload lives.
std::variant<std::string_view, ArgumentError> text_argument(std::string_view command, std::string_view key,
                                                            const CommandPayload& payload);

}  // namespace paldrix
