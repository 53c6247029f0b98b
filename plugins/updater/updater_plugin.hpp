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
// A bad entry fails the initialisation with an error that names the key "plugins.updater".
PluginBuilder updater_plugin(std::filesystem::path program_file);

}  // namespace paldrix
