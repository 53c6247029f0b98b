#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "framework/asset_table.hpp"

// Defined in the source that the asset generator writes from dist/ at build time.
namespace paldrix::embedded_assets {

std::span<const AssetEntry> entries();
std::vector<std::string> script_hashes();
std::map<std::string, std::vector<std::string>> inline_script_hashes();

}  // namespace paldrix::embedded_assets
