/*
 * Reports whether automation is switched on: only the exact value "1" counts, and an unset
 * variable means no.
 */
#include "framework/automation.hpp"

#include <cstdlib>
#include <string_view>

namespace paldrix {

bool automation_requested() {
    const char* value = std::getenv(automation_variable);
    return value && std::string_view(value) == "1";
}

}  // namespace paldrix
