#pragma once

// The shape of the resolved permission data that the command check reads. The application hands its data
// to the framework with its manifest (ApplicationManifest::permissions); they live in static storage.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace paldrix::permissions {

// Where the calling page comes from: the application's own pages, or anywhere else.
enum class ExecutionContext { local, remote };

struct GrantEntry {
    ExecutionContext context;
    std::span<const std::string_view> window_patterns;
    std::span<const std::string_view> webview_patterns;
    std::optional<std::uint64_t> scope_id;
};

struct AllowedCommand {
    std::string_view key;  // "plugin:" + plug-in + "|" + command
    std::span<const GrantEntry> entries;
};

struct CommandScope {
    std::uint64_t id;
    std::span<const std::string_view> allowed_values;  // JSON texts
    std::span<const std::string_view> denied_values;
};

struct ResolvedPermissionSet {
    // Off: the application's own commands (names without the "plugin:" form) are not checked.
    bool application_permissions;
    std::span<const AllowedCommand> allowed_commands;  // ordered by key
    std::span<const AllowedCommand> denied_commands;  // ordered by key
    std::span<const CommandScope> command_scopes;  // ordered by id
};

}  // namespace paldrix::permissions
