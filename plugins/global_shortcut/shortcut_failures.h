#pragma once

// The stable codes of the plug-in's failures. The page words each for the user by its code; the English
// text beside it is for logs and bug reports.

namespace paldrix::shortcut_failure {

inline constexpr const char* invalid = "shortcut-invalid";          // not a shortcut as written
inline constexpr const char* registered = "shortcut-registered";    // this program holds it already
inline constexpr const char* taken = "shortcut-taken";              // another program holds its keys
inline constexpr const char* key_missing = "shortcut-key-missing";  // its key is not on this keyboard
inline constexpr const char* no_display = "shortcut-no-display";    // no X11 display to take keys from

}  // namespace paldrix::shortcut_failure
