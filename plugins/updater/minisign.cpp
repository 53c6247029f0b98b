/*
 * Checks a minisign signature over an update package with libsodium and reads the public key it is
 * checked against. Text files are cut into lines, their base64 lines decoded and then split at
 * fixed offsets into algorithm, key id and key or signature bytes. verify_minisign brings this
 * together: it parses the signature file, compares key ids, checks the signature over the data or
 * its hash, and last the one over the trusted comment. The first step that fails ends the check
 * with its own error text.
 */
#include "plugins/updater/minisign.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <sodium.h>

namespace paldrix::updater {
namespace {

constexpr std::string_view untrusted_comment_prefix = "untrusted comment: ";
constexpr std::string_view trusted_comment_prefix = "trusted comment: ";
constexpr std::size_t algorithm_size = 2;
constexpr std::size_t key_id_size = 8;

// Splits a text file into its lines; a final newline does not open an empty last line, and a
// carriage return before a newline is dropped so that files edited on Windows still read.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Initialising libsodium is idempotent and thread-safe, so every entry point may simply call it.
Result<void> ensure_sodium() {
    if (sodium_init() < 0) return Error{"The cryptography library could not be initialised"};
    return success();
}

// The fields of a parsed signature file. `trusted_comment` is a view into the text that was
// parsed, while the byte arrays are copies; a Signature must therefore not outlive that text.
struct Signature {
    bool prehashed = false;
    std::array<std::uint8_t, key_id_size> key_id{};
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    std::string_view trusted_comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

Result<Signature> parse_signature_file(std::string_view file_text) {
    const Error malformed{"The update signature is not a valid minisign signature"};
    const auto lines = split_lines(file_text);
    // The count is tested first, so the indexing after it stays in range. It is exact: a file
    // without a final newline passes, but an extra blank line at the end makes five lines and is
    // refused.
    if (lines.size() != 4 || !starts_with(lines[0], untrusted_comment_prefix) ||
        !starts_with(lines[2], trusted_comment_prefix)) {
        return malformed;
    }
    const auto signature_bytes = decode_base64(lines[1]);
    const auto global_bytes = decode_base64(lines[3]);
    // The decoded sizes must match exactly, here 2 + 8 + 64 = 74 bytes and 64 bytes, because the
    // copies below take fixed lengths without looking at the ends again.
    if (!signature_bytes || signature_bytes->size() != algorithm_size + key_id_size + crypto_sign_BYTES ||
        !global_bytes || global_bytes->size() != crypto_sign_BYTES) {
        return malformed;
    }

    Signature parsed;
    const std::string_view algorithm(signature_bytes->data(), algorithm_size);
    // The two spellings differ only in the case of the second letter, and that letter decides
    // whether verify_minisign hashes the data first. Any other pair is refused here.
    if (algorithm == "ED") {
        parsed.prehashed = true;
    } else if (algorithm != "Ed") {
        return Error{"The update signature uses an unsupported algorithm"};
    }
    // Past the algorithm, the key id takes bytes 2 to 9 and the signature bytes 10 to 73.
    auto cursor = signature_bytes->begin() + algorithm_size;
    std::copy_n(cursor, key_id_size, parsed.key_id.begin());
    std::copy_n(cursor + key_id_size, crypto_sign_BYTES, parsed.signature.begin());
    parsed.trusted_comment = lines[2].substr(trusted_comment_prefix.size());
    std::copy_n(global_bytes->begin(), crypto_sign_BYTES, parsed.global_signature.begin());
    return parsed;
}

bool verify_detached(const std::array<std::uint8_t, crypto_sign_BYTES>& signature, const std::uint8_t* message,
                     std::size_t length, const MinisignPublicKey& public_key) {
    return crypto_sign_verify_detached(signature.data(), message, length, public_key.key.data()) == 0;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    if (sodium_init() < 0) return std::nullopt;
    // Four characters carry at most three bytes, and the extra 3 leave room for a rest of the
    // division. The 100 characters of a signature line give a buffer of 78 bytes, of which 74 are
    // used; the resize below cuts off the remainder.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    // No characters are named to be ignored and no end pointer is passed, so a stray character or
    // unread text at the end makes the whole call fail instead of giving a partial result.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
    std::string text;
    // The bytes are walked from last to first because the lowest one is stored first: 01 02 03 04
    // 05 06 07 08 prints as 0807060504030201.
    for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", *byte);
        text += digits;
    }
    return text;
}

Result<MinisignPublicKey> parse_public_key_file(std::string_view file_text) {
    // Asked before decoding so that a library failure gets its own message; decode_base64 would
    // answer nothing for it, which reads as a malformed key.
    if (auto ready = ensure_sodium(); !ready) return ready.error();
    const Error malformed{"The update public key is not a valid minisign public key"};
    const auto lines = split_lines(file_text);
    if (lines.size() != 2 || !starts_with(lines[0], untrusted_comment_prefix)) return malformed;
    const auto bytes = decode_base64(lines[1]);
    if (!bytes || bytes->size() != algorithm_size + key_id_size + crypto_sign_PUBLICKEYBYTES) return malformed;
    // The key file carries "Ed" for both kinds of signature; the hashed "ED" form appears only in
    // signature files.
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return malformed;

    MinisignPublicKey key;
    std::copy_n(bytes->begin() + algorithm_size, key_id_size, key.key_id.begin());
    std::copy_n(bytes->begin() + algorithm_size + key_id_size, crypto_sign_PUBLICKEYBYTES, key.key.begin());
    return key;
}

Result<MinisignPublicKey> decode_configured_public_key(std::string_view base64_of_file) {
    if (auto ready = ensure_sodium(); !ready) return ready.error();
    const auto file = decode_base64(base64_of_file);
    if (!file) return Error{"The update public key is not valid base64"};
    // The decoded text is local, but the parsed key holds copies of its bytes, so nothing in the
    // result points back into it.
    return parse_public_key_file(*file);
}

Result<void> verify_minisign(std::string_view data, std::string_view signature_file_text,
                             const MinisignPublicKey& public_key) {
    if (auto ready = ensure_sodium(); !ready) return ready.error();
    auto parsed = parse_signature_file(signature_file_text);
    if (!parsed) return parsed.error();
    const Signature& signature = parsed.value();

    // Comparing ids first lets the message name both keys when a package was signed with another
    // one. A matching id proves nothing by itself; the checks below decide.
    if (signature.key_id != public_key.key_id) {
        return Error{"The update package was signed with key " + key_id_text(signature.key_id) +
                     ", not with the trusted key " + key_id_text(public_key.key_id)};
    }

    // Declared outside the branch because `message` may point into it until the signature has been
    // verified. All 64 bytes are used, the hash length that the "ED" form signs.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    const std::uint8_t* message = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t message_length = data.size();
    if (signature.prehashed) {
        crypto_generichash(digest.data(), digest.size(), message, message_length, nullptr, 0);
        message = digest.data();
        message_length = digest.size();
    }
    if (!verify_detached(signature.signature, message, message_length, public_key)) {
        return Error{"The update package does not match its signature"};
    }

    // The trusted comment is covered by a second signature over the first one and the comment,
    // so that neither can be swapped for another.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    // The order is fixed: the 64 raw signature bytes, then the comment's text without its prefix
    // or line ending. Algorithm and key id are not part of the signed bytes.
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!verify_detached(signature.global_signature, signed_comment.data(), signed_comment.size(), public_key)) {
        return Error{"The trusted comment of the update signature is not valid"};
    }
    return success();
}

}  // namespace paldrix::updater
