#pragma once

// The shapes of the permission data. The data themselves are generated at build time from the
// declarations in this folder (see tools/gen-permissions.mjs) and live in static storage.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace paldrix::permissions {

// Where the calling page comes from: the application's own pages, or anywhere else.
enum class ExecutionContext { local, remote };

struct Permission {
    std::string_view identifier;
    std::span<const std::string_view> allowed_commands;
    std::span<const std::string_view> denied_commands;
    // Scope values are JSON texts; an absent list differs from an empty one.
    std::optional<std::span<const std::string_view>> allowed_scope_values;
    std::optional<std::span<const std::string_view>> denied_scope_values;
};

struct PermissionSet {
    std::string_view identifier;
    std::span<const std::string_view> members;
};

struct PermissionManifest {
    std::string_view key;
    const PermissionSet* default_set;  // null when the namespace has no default set
    std::span<const Permission> permissions;  // ordered by identifier
    std::span<const PermissionSet> sets;  // ordered by identifier
};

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
