/*
 * Turns a shortcut text such as "Ctrl+Shift+K" into a modifier mask, an X keysym and a canonical
 * text. The text is split at each "+", and each part is looked up first as a modifier and then as
 * a key. Modifiers must come before the one key that ends the shortcut. Different spellings of the
 * same shortcut end in the same result, and a part that fits nowhere yields an error that quotes
 * it.
 */
#include "plugins/global_shortcut/accelerator.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "plugins/global_shortcut/shortcut_failures.h"

namespace paldrix {
namespace {

// The names are in lower case because modifier_named compares them with lowered text. Several
// names may share a mask.
struct NamedModifier {
    std::string_view name;
    ModifierMask mask;
};

// "CommandOrControl" stands for Control on this platform; "Command" and "Meta" are the key that
// carries the Windows/Command logo here, which X calls Super. "Option" is the Mac name of Alt, kept
// because the page may pass an accelerator recorded under a Mac user agent.
constexpr std::array kModifiers = {
    NamedModifier{"shift", kModifierShift},         NamedModifier{"control", kModifierControl},
    NamedModifier{"ctrl", kModifierControl},        NamedModifier{"commandorcontrol", kModifierControl},
    NamedModifier{"cmdorctrl", kModifierControl},   NamedModifier{"commandorctrl", kModifierControl},
    NamedModifier{"cmdorcontrol", kModifierControl}, NamedModifier{"alt", kModifierAlt},
    NamedModifier{"option", kModifierAlt},
    NamedModifier{"super", kModifierSuper},         NamedModifier{"meta", kModifierSuper},
    NamedModifier{"command", kModifierSuper},       NamedModifier{"cmd", kModifierSuper},
};

// `canonical` is the spelling that goes into the accelerator's text. For "minus" it is "-", the
// same as key_named gives for the single character "-", so both spellings end in equal texts.
struct NamedKey {
    std::string_view name;  // lower case, as matched
    std::uint32_t keysym;
    std::string_view canonical;
};

constexpr std::array kNamedKeys = {
    NamedKey{"space", XK_space, "Space"},
    NamedKey{"enter", XK_Return, "Enter"},
    NamedKey{"return", XK_Return, "Enter"},
    NamedKey{"tab", XK_Tab, "Tab"},
    NamedKey{"escape", XK_Escape, "Escape"},
    NamedKey{"esc", XK_Escape, "Escape"},
    NamedKey{"backspace", XK_BackSpace, "Backspace"},
    NamedKey{"delete", XK_Delete, "Delete"},
    NamedKey{"del", XK_Delete, "Delete"},
    NamedKey{"insert", XK_Insert, "Insert"},
    NamedKey{"home", XK_Home, "Home"},
    NamedKey{"end", XK_End, "End"},
    NamedKey{"pageup", XK_Page_Up, "PageUp"},
    NamedKey{"pagedown", XK_Page_Down, "PageDown"},
    NamedKey{"up", XK_Up, "Up"},
    NamedKey{"arrowup", XK_Up, "Up"},
    NamedKey{"down", XK_Down, "Down"},
    NamedKey{"arrowdown", XK_Down, "Down"},
    NamedKey{"left", XK_Left, "Left"},
    NamedKey{"arrowleft", XK_Left, "Left"},
    NamedKey{"right", XK_Right, "Right"},
    NamedKey{"arrowright", XK_Right, "Right"},
    NamedKey{"plus", XK_plus, "Plus"},
    NamedKey{"minus", XK_minus, "-"},
    NamedKey{"equal", XK_equal, "="},
    NamedKey{"comma", XK_comma, ","},
    NamedKey{"period", XK_period, "."},
    NamedKey{"slash", XK_slash, "/"},
    NamedKey{"backslash", XK_backslash, "\\"},
    NamedKey{"semicolon", XK_semicolon, ";"},
    NamedKey{"quote", XK_apostrophe, "'"},
    NamedKey{"backquote", XK_grave, "`"},
    NamedKey{"bracketleft", XK_bracketleft, "["},
    NamedKey{"bracketright", XK_bracketright, "]"},
    NamedKey{"printscreen", XK_Print, "PrintScreen"},
    NamedKey{"pause", XK_Pause, "Pause"},
};

constexpr int kHighestFunctionKey = 24;

std::string lower(std::string_view text) {
    std::string result(text);
    // The lambda takes unsigned char because tolower is undefined for negative values, which the
    // bytes of non-ASCII text can be where char is signed.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Only the view shrinks; the result still points into the caller's text.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

std::optional<ModifierMask> modifier_named(std::string_view lowered) {
    for (const auto& modifier : kModifiers) {
        if (modifier.name == lowered) return modifier.mask;
    }
    return std::nullopt;
}

struct Key {
    std::uint32_t keysym;
    std::string canonical;
};

std::optional<Key> function_key(std::string_view lowered) {
    // Two or three characters, as in "f5" or "f12", leave at most two digits, so stoi below cannot
    // overflow.
    if (lowered.size() < 2 || lowered.size() > 3 || lowered.front() != 'f') return std::nullopt;
    const std::string_view digits = lowered.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    // "f05" is refused, which leaves each function key a single number.
    if (digits.front() == '0') return std::nullopt;
    const int number = std::stoi(std::string(digits));
    if (number < 1 || number > kHighestFunctionKey) return std::nullopt;
    // The keysyms of the function keys are consecutive: "f12" gives XK_F1 + 11 and the text "F12".
    return Key{static_cast<std::uint32_t>(XK_F1 + number - 1), "F" + std::string(digits)};
}

// Key names as a browser's KeyboardEvent.code writes them ("KeyK", "Digit1").
std::optional<Key> code_key(std::string_view lowered) {
    // "keyk" gives the keysym of "k" and the text "K", exactly what the single letter gives in
    // key_named.
    if (lowered.size() == 4 && lowered.starts_with("key") && std::isalpha(static_cast<unsigned char>(lowered[3]))) {
        return Key{static_cast<std::uint32_t>(lowered[3]), std::string(1, static_cast<char>(std::toupper(lowered[3])))};
    }
    if (lowered.size() == 6 && lowered.starts_with("digit") && std::isdigit(static_cast<unsigned char>(lowered[5]))) {
        return Key{static_cast<std::uint32_t>(lowered[5]), std::string(1, lowered[5])};
    }
    return std::nullopt;
}

std::optional<Key> key_named(std::string_view token) {
    const std::string lowered = lower(token);
    // Single characters are settled here and never reach the tables. A non-ASCII character takes
    // several bytes in UTF-8, so it goes on to the name lookups, where nothing matches it.
    if (token.size() == 1) {
        const auto c = static_cast<unsigned char>(token.front());
        // Printable ASCII characters are their own keysyms; letters take the lower-case one, which
        // is what the keyboard map lists for the unshifted key.
        if (c > 0x20 && c < 0x7f) {
            // "k" and "K" mean the same key: the case of the letter does not imply Shift, which
            // has to be written as a modifier.
            if (std::isalpha(c)) return Key{static_cast<std::uint32_t>(std::tolower(c)), std::string(1, static_cast<char>(std::toupper(c)))};
            return Key{c, std::string(1, static_cast<char>(c))};
        }
        return std::nullopt;
    }
    for (const auto& key : kNamedKeys) {
        if (key.name == lowered) return Key{key.keysym, std::string(key.canonical)};
    }
    if (auto key = function_key(lowered)) return key;
    return code_key(lowered);
}

std::string modifier_text(std::uint8_t modifiers) {
    std::string text;
    // The order is fixed here and does not follow the input: "Shift+Ctrl+k" and "control+shift+K"
    // both become "Control+Shift+K".
    const std::array<std::pair<ModifierMask, std::string_view>, 4> order = {{
        {kModifierControl, "Control"}, {kModifierAlt, "Alt"}, {kModifierShift, "Shift"}, {kModifierSuper, "Super"},
    }};
    for (const auto& [mask, name] : order) {
        if (modifiers & mask) {
            text += name;
            text += '+';
        }
    }
    return text;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
    // Tested before splitting, so that a blank text gets its own message and not the one about an
    // empty part.
    if (trim(text).empty()) return Error{"The shortcut is empty.", shortcut_failure::invalid};

    std::vector<std::string_view> tokens;
    // For "Ctrl+Shift+K" the plus signs are at 4 and 10, so `start` goes from 0 to 5 to 11 and the
    // parts are "Ctrl", "Shift" and "K". The last part has no plus after it and ends the loop.
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = text.find('+', start);
        tokens.push_back(trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }

    Accelerator accelerator;
    std::optional<Key> key;
    for (const auto token : tokens) {
        // Since "+" always separates, "Ctrl++" splits into "Ctrl" and two empty parts and is
        // refused here; the plus key has to be written "Plus".
        if (token.empty()) {
            return Error{"The shortcut \"" + std::string(text) + "\" has an empty part; write modifiers and one key joined by \"+\" (use \"Plus\" for the plus key).", shortcut_failure::invalid};
        }
        // Tested before the modifier lookup, so it catches "K+Ctrl" as well as "K+L": once a key
        // is found, no further part may follow.
        if (key) {
            return Error{"The shortcut \"" + std::string(text) + "\" has more than one key, or a modifier after its key: \"" + std::string(token) + "\".", shortcut_failure::invalid};
        }
        if (const auto modifier = modifier_named(lower(token))) {
            // Naming a modifier twice, as in "Ctrl+Control+K", sets the same bit again and does no
            // harm.
            accelerator.modifiers |= *modifier;
            continue;
        }
        key = key_named(token);
        if (!key) {
            return Error{"The shortcut \"" + std::string(text) + "\" has an unknown part: \"" + std::string(token) + "\".", shortcut_failure::invalid};
        }
    }
    // "Ctrl+Shift" fails here, whereas a key alone, such as "F5", is accepted.
    if (!key) return Error{"The shortcut \"" + std::string(text) + "\" has no key besides its modifiers.", shortcut_failure::invalid};

    accelerator.keysym = key->keysym;
    accelerator.text = modifier_text(accelerator.modifiers) + key->canonical;
    return accelerator;
}

}  // namespace paldrix
