#pragma once

#include <memory>

#include "framework/plugin.hpp"

namespace paldrix {

// "key-storage": store {provider, key}, read {provider, unlock} (the key text, null, or {"locked": true} when the
// keyring stays locked; with unlock true the Secret Service first asks the user to unlock it) and delete {provider}, on
// the Secret Service under the application's identifier. Keys are never logged and never written to a
// file of ours; error texts never contain them.
PluginBuilder key_storage_plugin();

}  // namespace paldrix
