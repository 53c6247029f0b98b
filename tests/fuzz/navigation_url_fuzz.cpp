// The navigation address reader: every address a page or an answer can send the main frame to.

#include <algorithm>
#include <string>

#include "framework/navigation.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using paldrix::fuzz::check;

namespace {

bool is_lower_case_ascii(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = paldrix::fuzz::as_text(data, size);

    const std::string printable = paldrix::printable_address(text);
    check(std::none_of(printable.begin(), printable.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
          "a printable address holds no control character");

    const auto url = paldrix::parse_navigation_url(text);
    if (!url) return 0;
    check(url->text == text, "the address text is kept as given");
    check(!url->scheme.empty() && is_lower_case_ascii(url->scheme), "the scheme is in lower-case ASCII");
    if (url->scheme == "http" || url->scheme == "https") check(url->host.has_value(), "a web address has a host");

    // Tabs and line breaks inside an address are ignored, wherever they stand.
    std::string with_break(text);
    with_break.insert(with_break.size() / 2, "\n\t");
    const auto broken = paldrix::parse_navigation_url(with_break);
    check(broken && broken->scheme == url->scheme && broken->host == url->host, "a tab or line break changes nothing");

    if (!url->host) return 0;
    if (url->scheme == "http" || url->scheme == "https") {
        check(is_lower_case_ascii(*url->host), "a web host is in lower-case ASCII");
    }
    // The host is given in its final form: written into an address again, it reads the same.
    const auto again = paldrix::parse_navigation_url(url->scheme + "://" + *url->host + "/");
    check(again && again->scheme == url->scheme && again->host == url->host, "a host re-serialised reads the same");
    return 0;
}
