#pragma once

#include <memory>

#include "framework/plugin.hpp"

namespace paldrix {

// "key-storage": store {provider, key}, read {provider} (the key text or null) and delete {provider}, on
// the Secret Service under the application's identifier. Keys are never logged and never written to a
// file of ours; error texts never contain them.
PluginBuilder key_storage_plugin();

}  // namespace paldrix
