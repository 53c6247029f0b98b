#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"

namespace paldrix {

// What the self-update plug-in reads from its configuration entry "updater".
struct UpdaterConfiguration {
    std::vector<std::string> endpoints;  // https addresses of the update manifest
    std::string pubkey;                  // base64 of a minisign public-key file
};

// Reads and checks the entry; the error names the configuration key "plugins.updater" and the reason.
Result<UpdaterConfiguration> read_updater_configuration(const nlohmann::json& entry);

}  // namespace paldrix
