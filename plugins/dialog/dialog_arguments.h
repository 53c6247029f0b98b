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
// "message", "ask", "confirm": {message, title?, kind?: "info" | "warning" | "error"}
Result<MessageDialogOptions> message_dialog_options_from(const nlohmann::json& arguments);

}  // namespace paldrix
