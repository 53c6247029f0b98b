#pragma once

// The program's permission data, generated at build time from the declarations in this folder by
// tools/gen-permissions.mjs: the resolved grant that the framework's command check reads, and the permission
// manifests of every namespace that it was resolved from.

#include <optional>
#include <span>
#include <string_view>

#include "framework/permission_types.hpp"

namespace paldrix::permissions {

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

// The program's own resolved permission set; it reaches the framework in the application manifest.
const ResolvedPermissionSet& program_permissions();

// The program's permission manifests, ordered by key; the check does not read them.
std::span<const PermissionManifest> program_manifests();

}  // namespace paldrix::permissions
