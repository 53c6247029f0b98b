#pragma once

#include <memory>

#include "framework/plugin.hpp"
#include "plugins/fs/file_system_scope.h"

namespace paldrix {

// "fs": write_text_file, with the text as the raw body and the headers `path` (URI-encoded) and `options`.
// Only files in `scope` (those that a save dialog returned) are written.
PluginBuilder fs_plugin(std::shared_ptr<const FileSystemScope> scope);

}  // namespace paldrix
