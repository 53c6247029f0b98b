/*
 * Reads one text argument out of a command's payload, or builds an error that says which key of
 * which command was wrong and why. text_argument narrows step by step: the payload must be JSON,
 * the JSON an object holding the key, and the value a string. A failed step goes through
 * argument_error, which puts the same prefix before its cause; describe adds the wrong value's
 * type and, for a scalar, the value itself.
 */
#include "framework/command_arguments.hpp"

#include <array>
#include <charconv>

namespace paldrix {
namespace {

std::string in_grave_accents(std::string_view text) {
    return "`" + std::string(text) + "`";
}

std::string shortest_decimal(double value) {
    std::array<char, 64> buffer{};
    // Without a format argument to_chars writes the shortest digits that read back as the same
    // double, so 0.1 comes out as 0.1.
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return error == std::errc{} ? std::string(buffer.data(), end) : std::string("?");
}

// How a wrong value is named in an argument error.
std::string describe(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return "boolean " + in_grave_accents(value.get<bool>() ? "true" : "false");
        case nlohmann::json::value_t::number_integer: return "integer " + in_grave_accents(std::to_string(value.get<std::int64_t>()));
        case nlohmann::json::value_t::number_unsigned: return "integer " + in_grave_accents(std::to_string(value.get<std::uint64_t>()));
        case nlohmann::json::value_t::number_float: return "floating point " + in_grave_accents(shortest_decimal(value.get<double>()));
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "string " + in_grave_accents(value.dump());
    }
}

ArgumentError argument_error(std::string_view command, std::string_view key, const std::string& cause) {
    return {"invalid args " + in_grave_accents(key) + " for command " + in_grave_accents(command) + ": " + cause};
}

}  // namespace

std::variant<std::string_view, ArgumentError> text_argument(std::string_view command, std::string_view key,
                                                            const CommandPayload& payload) {
    const auto* json = std::get_if<nlohmann::json>(&payload);
    if (!json) {
        return argument_error(command, key,
                              "command " + std::string(command) + " expected a value for key " + std::string(key) +
                                  " but the IPC call used a bytes payload");
    }
    // An array, a number or null as the whole payload is reported as a missing key too. A key
    // present with a null value passes here and fails the type test below.
    if (!json->is_object() || !json->contains(key)) {
        return argument_error(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
    }
    const auto& value = json->at(std::string(key));
    if (!value.is_string()) {
        return argument_error(command, key, "invalid type: " + describe(value) + ", expected a borrowed string");
    }
    // get_ref refers to the string inside the payload; a view of a local copy would dangle on
    // return.
    return std::string_view(value.get_ref<const std::string&>());
}

}  // namespace paldrix
