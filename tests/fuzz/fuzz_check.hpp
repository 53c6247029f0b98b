#pragma once

// What every fuzz target shares: the input as text, and a property check that stops the run.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace paldrix::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A property that failed on the current input. libFuzzer saves the input when the process aborts; an
// assert would vanish from the optimised fuzz build.
inline void check(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
}

}  // namespace paldrix::fuzz
