#pragma once

#include <memory>
#include <vector>

#include "framework/plugin.hpp"

namespace paldrix {

// The framework's eight core command groups, in their order of registration ("path", "event", "window",
// "webview", "app", "resources", "image", "menu"), then the channel plug-in.
std::vector<std::unique_ptr<Plugin>> core_command_groups();
std::unique_ptr<Plugin> channel_plugin();

// The error of a command that the permission data may grant but this platform does not offer.
std::string not_supported_error(std::string_view command);

inline constexpr std::string_view framework_version = "1.0.0";

}  // namespace paldrix
