#pragma once

#include <nlohmann/json.hpp>

#include "framework/result.hpp"
#include "plugins/dialog/dialogs.h"

namespace paldrix {

// The dialog commands' JSON arguments as the page sends them, read into the dialogs' options.
// Absent or null members keep their defaults; a member of the wrong type is refused by name.

// "save": {options: {defaultPath?, filters?: [{name, extensions}], title?}}
Result<SaveDialogOptions> save_dialog_options_from(const nlohmann::json& arguments);
// "open": {options: {defaultPath?, filters?, title?, multiple?, directory?}}
Result<OpenDialogOptions> open_dialog_options_from(const nlohmann::json& arguments);
// "message", "ask", "confirm": {message, title?, kind?: "info" | "warning" | "error"}. The message and the title
// are cut to `shown_text`: a toolkit that lays out megabytes of text in a dialog freezes the window for minutes.
Result<MessageDialogOptions> message_dialog_options_from(const nlohmann::json& arguments);

// The longest text, in characters, that a dialog shows.
inline constexpr std::size_t shown_text_limit = 1000;

// The UTF-8 text as a dialog shows it: at most `shown_text_limit` characters, followed by "..." when cut.
std::string shown_text(std::string text);

}  // namespace paldrix
