#pragma once

#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "framework/plugin.hpp"

namespace paldrix {

// "updater": check {} (null, or the update with its resource id "rid"), download {onEvent: channel, rid}
// (the verified package's resource id; Started, Progress and Finished on the channel), install
// {updateRid, bytesRid} (replaces program_file; the page then restarts the program) and
// download_and_install {onEvent, rid}. Reads its configuration entry "updater" at initialisation. The
// network and disk work runs on worker threads.
//
// check_entry reads the configuration entry first, so that a bad entry stops the start with the
// application's own configuration error, which names the entry's key.
using UpdaterEntryCheck = std::function<Result<void>(const nlohmann::json& entry)>;
PluginBuilder updater_plugin(std::filesystem::path program_file, UpdaterEntryCheck check_entry);

}  // namespace paldrix
