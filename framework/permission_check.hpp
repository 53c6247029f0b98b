#pragma once

// The command bridge's permission check. It decides from the resolved permission data alone and touches
// no window system, so it can be tested on its own. Who is calling (window, web view, origin) is the
// caller's business: the origin in particular must come from the web view's current address as the native
// side sees it, never from anything the page sends.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/permission_types.hpp"

namespace paldrix::permissions {

// The channel plug-in's command by which the page collects a large channel message; it needs no permission.
inline constexpr std::string_view channel_fetch_command = "plugin:__CHANNEL__|fetch";

struct Caller {
    std::string_view window_label;
    std::string_view webview_label;
    ExecutionContext origin;
};

struct PluginCommand {
    std::string_view plugin;
    std::string_view command;
};

enum class Verdict {
    run_plugin,       // a plug-in command that the grant allows (or the exempt channel fetch)
    run_application,  // an application command: not checked, the application's handler decides
    refused,
};

struct Decision {
    Verdict verdict;
    std::optional<PluginCommand> target;  // set for run_plugin; views into the command text that was decided
    std::vector<std::uint64_t> scope_ids;  // the command scopes of the entries that matched
    std::string error;  // set for refused
};

// Splits "plugin:<name>|<command>"; nothing for any other form.
std::optional<PluginCommand> parse_plugin_command(std::string_view command);

// Decides one command. is_registered answers whether a plug-in of that name exists; a granted command of a
// plug-in that is not registered is refused with "plugin <name> not found".
Decision decide(const ResolvedPermissionSet& permissions,
                std::string_view command,
                const Caller& caller,
                const std::function<bool(std::string_view plugin)>& is_registered);

// The HTTP plug-in's scope test: nothing when the URL matches an allowed value of the given command scopes
// (and no denied one), else the refusal text.
std::optional<std::string> check_url_scope(const ResolvedPermissionSet& permissions,
                                           std::span<const std::uint64_t> scope_ids,
                                           std::string_view url);

// Matches a glob pattern in which "*" stands for any run of characters and "?" for one character.
bool glob_matches(std::string_view pattern, std::string_view text);

std::string not_allowed_error(std::string_view command);
std::string plugin_not_found_error(std::string_view plugin);
std::string command_not_found_error(std::string_view command);

}  // namespace paldrix::permissions
