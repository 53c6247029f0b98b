/*
 * Hands out the generated permission tables by reference and by view, so callers copy none of
 * them.
 */
#include "manifest/permissions/program_permissions.h"

#include "permission_data.h"

namespace paldrix::permissions {

const ResolvedPermissionSet& program_permissions() {
    return generated::resolved_permission_set;
}

std::span<const PermissionManifest> program_manifests() {
    return generated::manifests;
}

}  // namespace paldrix::permissions
