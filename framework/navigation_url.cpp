// Reads a navigation address the way the web view reads it (the URL standard's parser), as far as the
// navigation hooks need it: the scheme, the host and whether the address parses at all. A laxer or a
// stricter reading than the web view's would let a hook judge a different host than the one loaded.

#include "framework/navigation.hpp"

#include <arpa/inet.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "framework/gobject_ptr.hpp"

namespace paldrix {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), lower);
    return text;
}

// Leading and trailing C0 controls and spaces go, and so does every tab and newline inside.
std::string without_ignored_characters(std::string_view input) {
    const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    std::string cleaned;
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
    }
    return cleaned;
}

bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" || scheme == "file";
}

// ---- numbers and IP addresses ----

// One part of an IPv4 address: decimal, octal with a leading 0, or hexadecimal with 0x.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = 0;
        if (is_ascii_digit(c)) {
            digit = c - '0';
        } else if (radix == 16 && is_ascii_hex_digit(c)) {
            digit = lower(c) - 'a' + 10;
        } else {
            return std::nullopt;
        }
        if (digit >= radix) return std::nullopt;
        // Anything this large is out of range anyway; stop before the value wraps.
        if (value > (std::uint64_t{1} << 40)) return value;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// A host whose last label is a number is an IPv4 address (or no valid host at all).
bool ends_in_a_number(std::string_view host) {
    std::vector<std::string_view> parts = split_on_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
    return ipv4_number(last).has_value();
}

std::optional<std::string> parsed_ipv4(std::string_view host) {
    std::vector<std::string_view> parts = split_on_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto number = ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t index = 0; index + 1 < numbers.size(); ++index) {
        if (numbers[index] > 255) return std::nullopt;
    }
    const std::size_t missing = 5 - numbers.size();
    if (numbers.back() >= (std::uint64_t{1} << (8 * missing))) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t index = 0; index + 1 < numbers.size(); ++index) address += numbers[index] << (8 * (3 - index));
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty()) text += '.';
        text += std::to_string((address >> shift) & 0xff);
    }
    return text;
}

// "[...]" in the standard's form: lower-case hexadecimal pieces, the first longest run of two or more
// zero pieces compressed.
std::optional<std::string> parsed_ipv6(std::string_view inside) {
    const std::string literal(inside);
    std::array<std::uint8_t, 16> bytes{};
    if (inet_pton(AF_INET6, literal.c_str(), bytes.data()) != 1) return std::nullopt;
    std::array<unsigned, 8> pieces{};
    for (std::size_t index = 0; index < 8; ++index) pieces[index] = (unsigned{bytes[2 * index]} << 8) | bytes[2 * index + 1];
    std::size_t run_start = 8;
    std::size_t run_length = 1;
    for (std::size_t index = 0; index < 8;) {
        std::size_t end = index;
        while (end < 8 && pieces[end] == 0) ++end;
        if (end - index > run_length) {
            run_start = index;
            run_length = end - index;
        }
        index = end == index ? index + 1 : end;
    }
    std::string text = "[";
    for (std::size_t index = 0; index < 8; ++index) {
        if (index == run_start) {
            text += index == 0 ? "::" : ":";
            index += run_length - 1;
            continue;
        }
        char piece[5];
        g_snprintf(piece, sizeof piece, "%x", pieces[index]);
        text += piece;
        if (index < 7) text += ':';
    }
    return text + "]";
}

// ---- hosts ----

std::string percent_decoded(std::string_view text) {
    std::string decoded;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size() && is_ascii_hex_digit(text[index + 1]) &&
            is_ascii_hex_digit(text[index + 2])) {
            decoded.push_back(static_cast<char>(g_ascii_xdigit_value(text[index + 1]) * 16 + g_ascii_xdigit_value(text[index + 2])));
            index += 2;
        } else {
            decoded.push_back(text[index]);
        }
    }
    return decoded;
}

constexpr std::string_view forbidden_host_code_points = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17);

bool has_forbidden_domain_code_point(std::string_view domain) {
    return std::any_of(domain.begin(), domain.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x1f || byte == '%' || byte == 0x7f || forbidden_host_code_points.find(c) != std::string_view::npos;
    });
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
    const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return lower_ascii(domain);
    if (!g_utf8_validate(domain.data(), static_cast<gssize>(domain.size()), nullptr)) return std::nullopt;
    GCharPtr converted(g_hostname_to_ascii(domain.c_str()));
    if (!converted) return std::nullopt;
    return lower_ascii(converted.get());
}

// The host of a special address: an IPv6 literal, an IPv4 address in any of its written forms, or a
// domain in its ASCII form. Nothing when the standard's parser fails on it.
std::optional<std::string> special_host(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '[') {
        if (text.back() != ']') return std::nullopt;
        return parsed_ipv6(text.substr(1, text.size() - 2));
    }
    const std::string decoded = percent_decoded(text);
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    std::optional<std::string> domain = domain_to_ascii(decoded);
    if (!domain || domain->empty() || has_forbidden_domain_code_point(*domain)) return std::nullopt;
    if (ends_in_a_number(*domain)) return parsed_ipv4(*domain);
    return domain;
}

// The host of any other scheme is kept as written, but may not hold a character that ends a host.
std::optional<std::string> opaque_host(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        if (text.back() != ']') return std::nullopt;
        return parsed_ipv6(text.substr(1, text.size() - 2));
    }
    if (std::any_of(text.begin(), text.end(), [](char c) { return forbidden_host_code_points.find(c) != std::string_view::npos; })) {
        return std::nullopt;
    }
    return std::string(text);
}

bool valid_port(std::string_view port) {
    if (!std::all_of(port.begin(), port.end(), is_ascii_digit)) return false;
    const std::string_view significant = port.substr(std::min(port.find_first_not_of('0'), port.size()));
    return significant.size() < 5 || (significant.size() == 5 && significant <= "65535");
}

struct Authority {
    std::string_view host;
    std::string_view port;
};

// Splits "userinfo@host:port": the last "@" ends the user information, and a ":" outside brackets
// starts the port.
std::optional<Authority> split_authority(std::string_view authority) {
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
        if (authority.empty()) return std::nullopt;
    }
    bool in_brackets = false;
    for (std::size_t index = 0; index < authority.size(); ++index) {
        const char c = authority[index];
        if (c == '[') in_brackets = true;
        if (c == ']') in_brackets = false;
        if (c == ':' && !in_brackets) return Authority{authority.substr(0, index), authority.substr(index + 1)};
    }
    return Authority{authority, {}};
}

}  // namespace

std::optional<NavigationUrl> parse_navigation_url(std::string_view text) {
    const std::string input = without_ignored_characters(text);
    if (input.empty() || !is_ascii_alpha(input.front())) return std::nullopt;
    const std::size_t colon = input.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const bool scheme_characters = std::all_of(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
    });
    if (!scheme_characters) return std::nullopt;

    // The text stays as given: the web view hands over its own serialised form.
    NavigationUrl url{lower_ascii(input.substr(0, colon)), std::nullopt, std::string(text)};
    std::string_view rest = std::string_view(input).substr(colon + 1);
    const bool special = is_special(url.scheme);
    const auto ends_authority = [special](char c) { return c == '/' || c == '?' || c == '#' || (special && c == '\\'); };

    const auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
    if (special && url.scheme != "file") {
        // Any run of slashes and backslashes leads to the authority of a special address.
        while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    } else if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
        rest.remove_prefix(2);
    } else {
        return url;  // no authority: a path or an opaque path
    }

    const std::size_t end = static_cast<std::size_t>(std::find_if(rest.begin(), rest.end(), ends_authority) - rest.begin());
    std::optional<Authority> authority = split_authority(rest.substr(0, end));
    if (!authority || !valid_port(authority->port)) return std::nullopt;
    if (url.scheme == "file") {
        // A local file's host plays no part in any decision; an empty one is usual.
        if (!authority->host.empty()) url.host = special_host(authority->host);
        return authority->host.empty() || url.host ? std::optional<NavigationUrl>(url) : std::nullopt;
    }
    url.host = special ? special_host(authority->host) : opaque_host(authority->host);
    if (!url.host) return std::nullopt;
    if (url.host->empty()) url.host.reset();
    return url;
}

std::string printable_address(std::string_view text) {
    std::string printable;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            printable.push_back(c);
            continue;
        }
        char escaped[5];
        g_snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        printable += escaped;
    }
    return printable;
}

}  // namespace paldrix
