// Minisign texts: the update's signature file (from the feed) and public-key files, and their base64.

#include <sodium.h>

#include <array>
#include <string>

#include "plugins/updater/minisign.h"
#include "tests/fuzz/fuzz_check.hpp"

using paldrix::fuzz::check;
namespace updater = paldrix::updater;

namespace {

// A key made for this target; the seed corpus holds its public-key file and two signatures of `package`
// (prehashed and legacy) made with its secret half, which is kept nowhere.
constexpr std::string_view fuzz_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNTQxNTBDRTFFN0ZCMzI1ClJXUWxzMzhlemxCQkJSMTRONlJZNzVMRWFNQ01VNkt6S05m"
    "ekZPUzBMeEUwWGM1Y3BzL3lnYmh6Cg==";
constexpr std::string_view package = "paldrix fuzz package\n";
constexpr std::array<std::string_view, 2> genuine_signature_lines = {
    "RUQls38ezlBBBXD3nBoLFzUVVtG1MM4WnrSIyQGWz0HaGl30e1fA5n3DBMZ1Sq+ilPIxcdo6/7JNsXncLJ9YDnhurpUlBjBrKQE=",
    "RWQls38ezlBBBbIUwy9V9AfG4CQOFW5cfn2ja5uNDYEveiuCAOvjnRGGSxwShr3mOZuTllSXQ9cUMxAg0JcTBo+dw45yI+7yLw8=",
};

std::string_view second_line(std::string_view text) {
    const auto first_end = text.find('\n');
    if (first_end == std::string_view::npos) return {};
    std::string_view rest = text.substr(first_end + 1);
    rest = rest.substr(0, rest.find('\n'));
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    return rest;
}

bool is_genuine_signature(std::string_view line) {
    const auto bytes = updater::decode_base64(line);
    for (std::string_view genuine : genuine_signature_lines) {
        if (bytes && bytes == updater::decode_base64(genuine)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const updater::MinisignPublicKey key = updater::decode_configured_public_key(fuzz_public_key).value();
    const std::string_view text = paldrix::fuzz::as_text(data, size);

    if (const auto bytes = updater::decode_base64(text)) {
        std::string encoded(sodium_base64_encoded_len(bytes->size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(),
                          sodium_base64_VARIANT_ORIGINAL);
        encoded.pop_back();  // the terminating NUL
        check(updater::decode_base64(encoded) == bytes, "base64 decodes what it encodes");
    }

    if (const auto parsed = updater::parse_public_key_file(text)) {
        check(updater::key_id_text(parsed.value().key_id).size() == 16, "a key id is sixteen hex digits");
    }
    (void)updater::decode_configured_public_key(text);

    // No signature file but one made with the secret key verifies, whatever its lines say.
    if (updater::verify_minisign(package, text, key)) {
        check(is_genuine_signature(second_line(text)), "only a genuine signature verifies");
    }
    return 0;
}
