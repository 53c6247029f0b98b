#include "framework/navigation.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "framework/gobject_ptr.hpp"

namespace paldrix {
namespace {

std::string lower_ascii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The host as the guard compares it: ASCII (international names in their punycode form), lower case,
// IPv6 literals in brackets.
std::optional<std::string> normalised_host(const char* host) {
    if (host == nullptr || *host == '\0') return std::nullopt;
    const std::string raw(host);
    if (raw.find(':') != std::string::npos) return "[" + lower_ascii(raw) + "]";
    GCharPtr ascii(g_hostname_to_ascii(raw.c_str()));
    if (!ascii) return std::nullopt;
    // The URL standard's forbidden domain code points make the address fail to parse.
    const std::string_view name(ascii.get());
    const bool forbidden = std::any_of(name.begin(), name.end(), [](unsigned char c) {
        return c <= 0x20 || c == 0x7f || std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
    });
    if (forbidden) return std::nullopt;
    return lower_ascii(ascii.get());
}

}  // namespace

std::optional<NavigationUrl> parse_navigation_url(std::string_view text) {
    const std::string address(text);
    GError* error = nullptr;
    BoxedPtr<GUri, g_uri_unref> uri(g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, &error));
    if (!uri) {
        GErrorPtr dropped(error);
        return std::nullopt;
    }
    // The text stays as given: the web view hands over its own serialised form, already normalised.
    NavigationUrl url{lower_ascii(g_uri_get_scheme(uri.get())), normalised_host(g_uri_get_host(uri.get())), address};
    const bool web = url.scheme == "http" || url.scheme == "https";
    // A web address always has a host; one whose host cannot be made ASCII does not parse.
    if (web && !url.host) return std::nullopt;
    return url;
}

}  // namespace paldrix
