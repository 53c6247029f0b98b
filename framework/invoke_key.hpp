#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace paldrix {

// The secret that the bridge script carries and every command call must present: 16 bytes from the
// system's random source as 20 Z85 characters, new for every run. Never logged, never put in an address.
std::string make_invoke_key();

// Z85 text of bytes whose count is a multiple of four.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// Compares a presented key with the run's key in time that does not depend on where they differ.
bool invoke_key_matches(std::string_view presented, std::string_view expected);

}  // namespace paldrix
