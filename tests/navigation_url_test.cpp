#include "framework/navigation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace paldrix {
namespace {

// An address, and the scheme and host that the web view would load it from (nothing when it would not
// parse it). Most rows are addresses that a strict RFC 3986 reader refuses or reads differently.
struct UrlCase {
    const char* name;
    std::string text;
    std::optional<std::string> scheme;
    std::optional<std::string> host;
};

void PrintTo(const UrlCase& sample, std::ostream* stream) { *stream << sample.text; }

class NavigationUrlTable : public testing::TestWithParam<UrlCase> {};

TEST_P(NavigationUrlTable, ReadsSchemeAndHostAsTheWebViewDoes) {
    const auto& sample = GetParam();
    const std::optional<NavigationUrl> url = parse_navigation_url(sample.text);
    if (!sample.scheme) {
        EXPECT_FALSE(url.has_value()) << "read as scheme " << url->scheme << ", host " << url->host.value_or("(none)");
        return;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, *sample.scheme);
    EXPECT_EQ(url->host, sample.host);
    EXPECT_EQ(url->text, sample.text);  // logged and handed on exactly as the web view gave it
}

UrlCase parses(const char* name, std::string text, std::string scheme, std::optional<std::string> host) {
    return {name, std::move(text), std::move(scheme), std::move(host)};
}

UrlCase fails(const char* name, std::string text) { return {name, std::move(text), std::nullopt, std::nullopt}; }

std::vector<UrlCase> url_cases() {
    return {
        parses("PercentStartingNoEscape", "http://127.0.0.1:8080/100%zz", "http", "127.0.0.1"),
        parses("LonePercentInQueryAndFragment", "http://localhost/a?b=%#%g", "http", "localhost"),
        parses("BackslashEndsTheHost", "http://evil.example\\@localhost/", "http", "evil.example"),
        parses("BackslashesAsSlashes", "http:\\\\localhost\\x", "http", "localhost"),
        parses("OneSlash", "http:/localhost/x", "http", "localhost"),
        parses("NoSlash", "https:localhost", "https", "localhost"),
        parses("ManySlashes", "http:////localhost/", "http", "localhost"),
        parses("ThreeSlashesBeforeAName", "http:///x", "http", "x"),
        parses("LastAtEndsUserInformation", "http://a@b@localhost/", "http", "localhost"),
        parses("AtInPathIsNoUserInformation", "http://example.com/@localhost", "http", "example.com"),
        parses("FragmentHidesAt", "http://localhost#@example.com/", "http", "localhost"),
        parses("UserAndPort", "http://user:pass@LOCALHOST:5173/a", "http", "localhost"),
        parses("CapitalScheme", "HTTPS://Example.COM/", "https", "example.com"),
        parses("PercentEncodedHost", "http://local%68ost/", "http", "localhost"),
        parses("TabsAndNewlinesInside", "http://loc\talho\nst/", "http", "localhost"),
        parses("SurroundingSpaces", "  http://localhost/ \x01", "http", "localhost"),
        parses("TrailingDotStaysInHost", "http://localhost./", "http", "localhost."),
        parses("FullWidthLetters", "http://\xef\xbd\x8c\xef\xbd\x8f\xef\xbd\x83\xef\xbd\x81\xef\xbd\x8c\xef\xbd\x88\xef\xbd\x8f\xef\xbd\x93\xef\xbd\x94/", "http", "localhost"),
        parses("InternationalName", "http://b\xc3\xbc\x63her.example/", "http", "xn--bcher-kva.example"),
        parses("HexadecimalIpv4", "http://0x7f.1/", "http", "127.0.0.1"),
        parses("DecimalIpv4", "http://2130706433/", "http", "127.0.0.1"),
        parses("OctalIpv4", "http://0177.0.0.01/", "http", "127.0.0.1"),
        parses("Ipv4WithTrailingDot", "http://127.0.0.1./", "http", "127.0.0.1"),
        parses("Ipv6Compressed", "http://[0:0:0:0:0:0:0:1]/", "http", "[::1]"),
        parses("Ipv6MappedIpv4", "http://[::FFFF:127.0.0.1]:80/", "http", "[::ffff:7f00:1]"),
        parses("Ipv6FirstLongestRun", "http://[1:0:0:2:0:0:0:3]/", "http", "[1:0:0:2::3]"),
        parses("Ipv6SingleZeroNotCompressed", "http://[1:0:2:3:4:5:6:7]/", "http", "[1:0:2:3:4:5:6:7]"),
        parses("PortWithLeadingZeros", "http://localhost:00000000080/", "http", "localhost"),
        parses("EmptyPort", "http://localhost:/", "http", "localhost"),
        parses("AppScheme", "paldrix://localhost/index.html", "paldrix", "localhost"),
        parses("AppSchemeKeepsHostCase", "paldrix://LocalHost/", "paldrix", "LocalHost"),
        parses("AppSchemeWithoutHost", "paldrix:/index.html", "paldrix", std::nullopt),
        parses("Mailto", "mailto:someone@example.com", "mailto", std::nullopt),
        parses("DataWithSpacesAndAngles", "data:text/html,<b>hi there</b>", "data", std::nullopt),
        parses("AboutBlank", "about:blank", "about", std::nullopt),
        parses("LocalFile", "file:///etc/passwd", "file", std::nullopt),
        parses("LocalFileOnAHost", "file://Server/share", "file", "server"),
        fails("NoScheme", "localhost/index.html"),
        fails("SchemeStartsWithDigit", "1http://localhost/"),
        fails("EmptySchemeName", "://localhost/"),
        fails("BadCharacterInScheme", "ht_tp://localhost/"),
        fails("Empty", ""),
        fails("EmptyHost", "http://?x"),
        fails("EmptyHostBeforeFragment", "https://#x"),
        fails("OnlyUserInformation", "http://user@/"),
        fails("SpaceInHost", "http://exa mple.com/"),
        fails("PercentLeftInHost", "http://%zz/"),
        fails("EncodedForbiddenCharacter", "http://a%2fb/"),
        fails("PortTooLarge", "http://localhost:65536/"),
        fails("PortNotANumber", "http://localhost:8o/"),
        fails("TooManyIpv4Parts", "http://1.2.3.4.5/"),
        fails("Ipv4PartTooLarge", "http://256.0.0.1/"),
        fails("BadOctalNumber", "http://foo.09/"),
        fails("UnclosedIpv6", "http://[::1/"),
        fails("BadIpv6", "http://[:::1]/"),
        fails("Ipv6Zone", "http://[fe80::1%25eth0]/"),
        fails("ForbiddenInAppSchemeHost", "paldrix://a<b/"),
        fails("BadPortOfAppScheme", "paldrix://localhost:x/"),
    };
}

INSTANTIATE_TEST_SUITE_P(Addresses, NavigationUrlTable, testing::ValuesIn(url_cases()),
                         [](const testing::TestParamInfo<UrlCase>& info) { return info.param.name; });

}  // namespace
}  // namespace paldrix
