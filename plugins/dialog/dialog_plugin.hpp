#pragma once

#include <memory>

#include "framework/plugin.hpp"
#include "plugins/fs/file_system_scope.h"

namespace paldrix {

// "dialog": save, open, message, ask and confirm, each above the calling window and answered when the
// user closes it. A file chosen in the save dialog joins `scope`, which the file-system plug-in shares.
// Brings the dialog script (window.alert and window.confirm through the native boxes).
PluginBuilder dialog_plugin(std::shared_ptr<FileSystemScope> scope);

}  // namespace paldrix
