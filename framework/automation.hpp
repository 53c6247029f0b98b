#pragma once

namespace paldrix {

// Set only by the end-to-end tests: lets a WebDriver session drive the real program. Without it
// the program behaves exactly as it does for users; it is never read from the command line.
inline constexpr const char* automation_variable = "PALDRIX_TEST_AUTOMATION";

bool automation_requested();

}  // namespace paldrix
