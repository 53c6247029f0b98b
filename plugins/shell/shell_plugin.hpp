#pragma once

#include <functional>
#include <optional>
#include <string>

#include "framework/plugin.hpp"

namespace paldrix {

// Opens an address outside the program; answers the error text on failure.
using AddressOpener = std::function<std::optional<std::string>(const std::string& address)>;

// "shell": open {path} hands an http, https, mailto or tel address to the desktop's default handler for its
// scheme (through `open`, never through a shell); every other address is refused. Brings the link script.
PluginBuilder shell_plugin(AddressOpener open);

// Nothing when the shell plug-in may open the address, else the refusal text.
std::optional<std::string> refuse_to_open(const std::string& address);

}  // namespace paldrix
