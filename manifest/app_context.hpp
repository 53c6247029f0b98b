#pragma once

#include "framework/app_manifest.hpp"

namespace paldrix {

// Makes the application manifest from the values fixed when the program was built. It reads and
// writes nothing; a failure of its own fixed data is fatal on the calling thread.
ApplicationManifest build_app_context();

AppConfiguration app_configuration();
PackageInfo package_info();

inline constexpr const char* application_identifier = "app.paldrix.desktop";
inline constexpr const char* application_version = "1.0.6";

}  // namespace paldrix
