#include "src/navigation_guard.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace paldrix {
namespace {

// Captures what the guard writes to its two streams.
class CapturedStreams {
public:
    CapturedStreams() : out_(open_memstream(&out_text_, &out_size_)), err_(open_memstream(&err_text_, &err_size_)) {}
    ~CapturedStreams() {
        std::fclose(out_);
        std::fclose(err_);
        std::free(out_text_);
        std::free(err_text_);
    }
    CapturedStreams(const CapturedStreams&) = delete;
    CapturedStreams& operator=(const CapturedStreams&) = delete;

    NavigationStreams streams() const { return {out_, err_}; }
    std::string out() const { return std::string(out_text_, out_size_); }
    std::string err() const { return std::string(err_text_, err_size_); }

private:
    char* out_text_ = nullptr;
    std::size_t out_size_ = 0;
    char* err_text_ = nullptr;
    std::size_t err_size_ = 0;
    std::FILE* out_;
    std::FILE* err_;
};

struct GuardCase {
    const char* name;
    NavigationUrl url;
    bool allowed;
    std::string decision_line;  // the second line on standard output
    bool opened_externally;
};

void PrintTo(const GuardCase& sample, std::ostream* stream) { *stream << sample.url.text; }

class NavigationGuardTable : public testing::TestWithParam<GuardCase> {};

TEST_P(NavigationGuardTable, DecidesAndLogs) {
    const auto& sample = GetParam();
    CapturedStreams captured;
    std::vector<std::string> opened;
    const bool allowed = handle_navigation("main", sample.url, [&](const std::string& url) {
        opened.push_back(url);
        return std::optional<std::string>{};
    }, captured.streams());

    EXPECT_EQ(allowed, sample.allowed);
    EXPECT_EQ(captured.out(), "[Navigation] main attempting to navigate to: " + sample.url.text + "\n" + sample.decision_line + "\n");
    EXPECT_EQ(captured.err(), "");
    if (sample.opened_externally) {
        EXPECT_EQ(opened, std::vector<std::string>{sample.url.text});
    } else {
        EXPECT_TRUE(opened.empty());
    }
}

GuardCase external(const char* name, NavigationUrl url) {
    const std::string line = "[Navigation] Intercepting external link: " + url.text;
    return {name, std::move(url), false, line, true};
}

std::vector<GuardCase> guard_cases() {
    return {
        {"AppSchemeRoot", {"paldrix", "localhost", "paldrix://localhost/"}, true, "[Navigation] Allowing paldrix scheme navigation", false},
        {"AppSchemeAnyHost", {"paldrix", "elsewhere.example", "paldrix://elsewhere.example/x?y#z"}, true, "[Navigation] Allowing paldrix scheme navigation", false},
        {"LoopbackAnyPort", {"http", "localhost", "http://user:pw@localhost:5173/a?b=1#c"}, true, "[Navigation] Allowing localhost navigation: http://user:pw@localhost:5173/a?b=1#c", false},
        {"LoopbackHttps", {"https", "localhost", "https://localhost/"}, true, "[Navigation] Allowing localhost navigation: https://localhost/", false},
        {"AppHostHttp", {"http", "paldrix.localhost", "http://paldrix.localhost/index.html"}, true, "[Navigation] Allowing localhost navigation: http://paldrix.localhost/index.html", false},
        {"AppHostHttps", {"https", "paldrix.localhost", "https://paldrix.localhost/"}, true, "[Navigation] Allowing localhost navigation: https://paldrix.localhost/", false},
        external("NumericLoopback", {"http", "127.0.0.1", "http://127.0.0.1:8080/"}),
        external("Ipv6Loopback", {"http", "[::1]", "http://[::1]/"}),
        external("LoopbackWithDot", {"http", "localhost.", "http://localhost./"}),
        external("SubDomainOfLoopback", {"http", "ipc.localhost", "http://ipc.localhost/greet"}),
        external("ExternalWithQuery", {"https", "example.com", "https://example.com/a%20b?x=1&y=2#frag"}),
        {"Mailto", {"mailto", std::nullopt, "mailto:someone@example.com"}, false, "[Navigation] Blocking navigation to unsupported scheme: mailto", false},
        {"File", {"file", "", "file:///etc/passwd"}, false, "[Navigation] Blocking navigation to unsupported scheme: file", false},
        {"AboutBlank", {"about", std::nullopt, "about:blank"}, false, "[Navigation] Blocking navigation to unsupported scheme: about", false},
        {"Data", {"data", std::nullopt, "data:text/html,hi"}, false, "[Navigation] Blocking navigation to unsupported scheme: data", false},
        {"SchemePrefixIsNotAppScheme", {"paldrixx", "localhost", "paldrixx://localhost/"}, false, "[Navigation] Blocking navigation to unsupported scheme: paldrixx", false},
    };
}

INSTANTIATE_TEST_SUITE_P(Urls, NavigationGuardTable, testing::ValuesIn(guard_cases()),
                         [](const testing::TestParamInfo<GuardCase>& info) { return info.param.name; });

TEST(NavigationGuard, OpenerFailureIsLoggedOnStandardErrorAndStillRefused) {
    CapturedStreams captured;
    int calls = 0;
    const auto failing = [&](const std::string&) {
        ++calls;
        return std::optional<std::string>{"No application is registered as handling this file (os error 2)"};
    };
    const NavigationUrl url{"https", "example.com", "https://example.com/"};

    EXPECT_FALSE(handle_navigation("main", url, failing, captured.streams()));
    EXPECT_FALSE(handle_navigation("main", url, failing, captured.streams()));

    EXPECT_EQ(calls, 2);  // every navigation tries the opener afresh
    const std::string failure = "[Navigation] Failed to open URL in system browser: No application is registered as handling this file (os error 2)\n";
    EXPECT_EQ(captured.err(), failure + failure);
    EXPECT_EQ(captured.out(),
              "[Navigation] main attempting to navigate to: https://example.com/\n"
              "[Navigation] Intercepting external link: https://example.com/\n"
              "[Navigation] main attempting to navigate to: https://example.com/\n"
              "[Navigation] Intercepting external link: https://example.com/\n");
}

}  // namespace
}  // namespace paldrix
