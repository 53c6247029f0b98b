/*
 * Parses version texts strictly and orders the results. parse_version cuts the text at the plus,
 * the dash and the dots and refuses whatever does not fit; the comparison then relies on those
 * checks, above all on numbers having no leading zeros. Pre-release identifiers stay text and are
 * compared as numbers only where both consist of digits.
 */
#include "plugins/updater/version.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <tuple>

namespace paldrix::updater {
namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    // Leading zeros are not allowed, so that every version has one spelling.
    if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Covers overflow: 18446744073709551615 still fits, one more is refused.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Keeps empty parts, so that "1..2" gives "1", "" and "2" and callers can refuse the gap; empty
// text gives one empty part. The parts are views into text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool valid_identifier(std::string_view identifier) {
    return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

std::strong_ordering compare_identifiers(const std::string& left, const std::string& right) {
    const bool left_numeric = all_digits(left);
    const bool right_numeric = all_digits(right);
    if (left_numeric && right_numeric) {
        // Without leading zeros the longer number is the larger: "10" beats "9" by two digits to
        // one, where a text comparison would rank it lower.
        if (left.size() != right.size()) return left.size() <=> right.size();
        return left.compare(right) <=> 0;
    }
    // Numbers rank below words: 1.0.0-1 comes before 1.0.0-alpha.
    if (left_numeric != right_numeric) return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return left.compare(right) <=> 0;
}

}  // namespace

std::strong_ordering Version::operator<=>(const Version& other) const {
    if (auto order = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); order != 0) {
        return order;
    }
    if (prerelease.empty() != other.prerelease.empty()) {
        return prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    const auto common = std::min(prerelease.size(), other.prerelease.size());
    for (std::size_t index = 0; index < common; ++index) {
        if (auto order = compare_identifiers(prerelease[index], other.prerelease[index]); order != 0) return order;
    }
    // All shared identifiers are equal here, so the longer list wins: 1.0.0-beta is below
    // 1.0.0-beta.1.
    return prerelease.size() <=> other.prerelease.size();
}

Result<Version> parse_version(std::string_view text) {
    // Appending piece by piece avoids a false -Wrestrict warning of GCC 12 at -O3.
    std::string message(1, '"');
    message.append(text).append("\" is not a valid version");
    const Error invalid{std::move(message)};
    // The build part is cut off first, because it may itself contain a dash: "1.0.0+a-b" has no
    // pre-release.
    std::string_view core = text.substr(0, text.find('+'));
    // A plus with nothing after it yields one empty identifier and is refused.
    if (core.size() != text.size() && !std::ranges::all_of(split(text.substr(core.size() + 1), '.'), valid_identifier)) {
        return invalid;
    }

    Version version;
    const auto dash = core.find('-');
    if (dash != std::string_view::npos) {
        for (auto identifier : split(core.substr(dash + 1), '.')) {
            // A number such as "01", or one beyond 64 bits, is refused; "01a" counts as a word and
            // passes.
            if (!valid_identifier(identifier) || (all_digits(identifier) && !parse_number(identifier))) return invalid;
            version.prerelease.emplace_back(identifier);
        }
        core = core.substr(0, dash);
    }

    const auto numbers = split(core, '.');
    if (numbers.size() != 3) return invalid;
    const auto major = parse_number(numbers[0]);
    const auto minor = parse_number(numbers[1]);
    const auto patch = parse_number(numbers[2]);
    if (!major || !minor || !patch) return invalid;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

}  // namespace paldrix::updater
