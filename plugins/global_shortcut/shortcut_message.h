#pragma once

#include <nlohmann/json.hpp>

#include "plugins/global_shortcut/global_shortcuts.h"

namespace paldrix {

// The message that a registration's callback channel carries for one press or release:
// {"shortcut": "Control+K", "id": 1, "state": "Pressed" | "Released"}.
inline nlohmann::json shortcut_message(const ShortcutEvent& event) {
    return {
        {"shortcut", event.shortcut},
        {"id", event.id},
        {"state", event.state == ShortcutState::Pressed ? "Pressed" : "Released"},
    };
}

}  // namespace paldrix
