/*
 * Draws 16 random bytes, encodes them as text for use as a key, and compares presented keys with
 * the expected one.
 */
#include "framework/invoke_key.hpp"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace paldrix {
namespace {

constexpr std::string_view z85_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

std::string z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0) throw std::invalid_argument("Z85 encodes groups of four bytes");
    std::string text;
    for (std::size_t start = 0; start < bytes.size(); start += 4) {
        // The first byte is the most significant. Remainders yield the lowest digit first, so the
        // group fills from the back: bytes 0, 0, 0, 86 give 86 = 1 * 85 + 1, hence "00011". Five
        // digits suffice because 85^5 exceeds 2^32.
        std::uint32_t value = (std::uint32_t{bytes[start]} << 24) | (std::uint32_t{bytes[start + 1]} << 16) |
                              (std::uint32_t{bytes[start + 2]} << 8) | std::uint32_t{bytes[start + 3]};
        std::array<char, 5> group{};
        for (int position = 4; position >= 0; --position) {
            group[static_cast<std::size_t>(position)] = z85_alphabet[value % 85];
            value /= 85;
        }
        text.append(group.data(), group.size());
    }
    return text;
}

std::string make_invoke_key() {
    // A repeated call returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("the system's random source is not available");
    std::array<std::uint8_t, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::string key = z85_encode(bytes);
    sodium_memzero(bytes.data(), bytes.size());
    return key;
}

// An empty expected key matches nothing, not even an empty presented one. The sizes must be equal
// before sodium_memcmp, which reads expected.size() bytes from both.
bool invoke_key_matches(std::string_view presented, std::string_view expected) {
    // The length is not secret (every key has 20 characters); the contents are compared in constant time.
    if (presented.size() != expected.size() || expected.empty()) return false;
    return sodium_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

}  // namespace paldrix
