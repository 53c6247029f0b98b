#pragma once

// Verification of minisign signatures, the format in which update packages are signed.
//
// A public-key file is an "untrusted comment:" line and a base64 line of 42 bytes: the algorithm
// "Ed", the 8-byte key id and the 32-byte Ed25519 key. A signature file has four lines: an
// untrusted comment, a base64 line of 74 bytes (algorithm, key id, 64-byte signature), a
// "trusted comment:" line and a base64 line holding the global signature over the signature and
// the trusted comment. Algorithm "Ed" signs the file itself; "ED" signs its BLAKE2b-512 hash.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace paldrix::updater {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Decodes standard base64 (with padding, no white space), or answers nothing when `text` is not that.
std::optional<std::string> decode_base64(std::string_view text);

// The key id as minisign prints it: the little-endian 64-bit number in 16 upper-case hex digits.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

Result<MinisignPublicKey> parse_public_key_file(std::string_view file_text);

// The configured key is the standard base64 encoding of a whole public-key file.
Result<MinisignPublicKey> decode_configured_public_key(std::string_view base64_of_file);

// Succeeds only when `signature_file_text` holds a signature of `data` made with `public_key`
// and its trusted comment carries a valid global signature.
Result<void> verify_minisign(std::string_view data, std::string_view signature_file_text,
                             const MinisignPublicKey& public_key);

}  // namespace paldrix::updater
