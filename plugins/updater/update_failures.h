#pragma once

// The stable codes of the updater's failures that the page words for the user (and decides by: a package
// refused for its signature is never tried again, a full disk may be freed and the install retried).

namespace paldrix::update_failure {

inline constexpr const char* signature = "update-signature";          // the package does not match its signature
inline constexpr const char* no_permission = "update-no-permission";  // the program's folder refuses the change
inline constexpr const char* disk_full = "update-disk-full";          // no room for the new program file

}  // namespace paldrix::update_failure
