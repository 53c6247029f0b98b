#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace paldrix {

// Modifier bits of an accelerator, independent of any window system.
enum ModifierMask : std::uint8_t {
    kModifierNone = 0,
    kModifierShift = 1 << 0,
    kModifierControl = 1 << 1,
    kModifierAlt = 1 << 2,
    kModifierSuper = 1 << 3,
};

// One parsed key combination. `keysym` is the X keysym of the main key (the portable key
// vocabulary of this platform); `text` is the combination written the one way this program writes
// it, e.g. "Control+Shift+K", and is what shortcut messages carry.
struct Accelerator {
    std::uint8_t modifiers = kModifierNone;
    std::uint32_t keysym = 0;
    std::string text;

    bool operator==(const Accelerator& other) const {
        return modifiers == other.modifiers && keysym == other.keysym;
    }
};

// Parses an accelerator text: modifier names and exactly one key, joined by "+", case-insensitive.
// Every token must be known; anything else is refused with a text that names the token.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace paldrix
