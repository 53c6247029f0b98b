#pragma once

#include <webkit2/webkit2.h>

#include "framework/asset_table.hpp"

namespace paldrix {

// Serves the asset table under the app scheme of the given context. The table must outlive the
// context (the application manager holds both until the process ends).
void register_app_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace paldrix
