#pragma once

#include "framework/application.hpp"

namespace paldrix {

// The setup hook: makes the one window "main", which shows the embedded entry page.
Result<void> create_main_window(Application& application);

}  // namespace paldrix
