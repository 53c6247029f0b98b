/*
 * Runs the HTTP client against a local test server. A request passes through three steps: fetch
 * checks the scope and hands out an id, fetch_send waits for the answer, and fetch_read_body takes
 * the body and ends the request. Cancelling ends it earlier, and a step called out of turn is
 * refused. The server and its folder are shared by the whole suite, while each test has a client
 * of its own. The last test needs no server, as it covers only the reading of a request from JSON.
 */
#include <future>
#include <strings.h>
#include <gtest/gtest.h>
#include <thread>

#include "plugins/http/http_client.h"
#include "tools/test-support/native_test_support.h"

namespace paldrix::http {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Stands in for the permission layer's scope: any http or https address.
bool http_scope(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// Without a limit the field stays unset and the client's own default applies. That differs from 0,
// which follows no redirect at all.
FetchRequest get(std::string url, std::optional<long> max_redirections = std::nullopt) {
    FetchRequest request;
    request.url = std::move(url);
    request.max_redirections = max_redirections;
    return request;
}

class HttpClientTest : public ::testing::Test {
protected:
    // The folder comes first because the server is given its path. Both are static, since suite
    // set-up runs without a test object.
    static void SetUpTestSuite() {
        folder_ = new testing::TemporaryDirectory();
        testing::write_file(folder_->path() / "hello.txt", "Hello, world");
        server_ = new testing::TestServer(folder_->path());
    }
    static void TearDownTestSuite() {
        // The server goes before the folder it serves.
        delete server_;
        delete folder_;
    }

    // fetch + fetch_send + fetch_read_body, as the page's fetch runs them.
    std::pair<FetchResponse, std::string> round_trip(FetchRequest request) {
        const auto id = client_.fetch(std::move(request));
        EXPECT_TRUE(id) << id.error().message;
        auto response = client_.fetch_send(id.value());
        EXPECT_TRUE(response) << response.error().message;
        // The body is asked for by the answer's rid. The request's own id is accepted too, as the
        // test of the step order shows.
        auto body = client_.fetch_read_body(response.value().rid);
        EXPECT_TRUE(body) << body.error().message;
        return {std::move(response).value(), std::move(body).value()};
    }

    // Header names are compared without regard to case, as HTTP defines them, and the first match
    // wins. A missing header gives an empty text, the same as a header with an empty value. The
    // name is copied because strcasecmp needs a terminating zero, which a string_view does not
    // promise.
    static std::string header(const FetchResponse& response, std::string_view name) {
        for (const auto& [header_name, value] : response.headers) {
            if (strcasecmp(header_name.c_str(), std::string(name).c_str()) == 0) return value;
        }
        return {};
    }

    static inline testing::TemporaryDirectory* folder_ = nullptr;
    static inline testing::TestServer* server_ = nullptr;
    // A new client for each test, so no unfinished request carries over to the next one.
    HttpClient client_{http_scope};
};

TEST_F(HttpClientTest, FetchesAnAnswerWithItsStatusHeadersAndBody) {
    const auto [response, body] = round_trip(get(server_->url("/files/hello.txt")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.status_text, "OK");
    EXPECT_EQ(response.url, server_->url("/files/hello.txt"));
    // "Hello, world" is 12 bytes: two words of 5, a comma and a space.
    EXPECT_EQ(header(response, "content-length"), "12");
    EXPECT_EQ(body, "Hello, world");

    // The JSON form of the same answer. It has to carry the rid, because the body is fetched with
    // it in a later step.
    const auto answer = describe_response(response);
    EXPECT_EQ(answer["status"], 200);
    EXPECT_EQ(answer["statusText"], "OK");
    EXPECT_EQ(answer["url"], server_->url("/files/hello.txt"));
    EXPECT_EQ(answer["rid"], response.rid);
    EXPECT_TRUE(answer["headers"].is_array());
}

TEST_F(HttpClientTest, SendsTheMethodHeadersAndBody) {
    // The bytes 104 and 105 are "hi". The zero after them shows that the body is sent by its
    // length and not cut at a terminator.
    const auto request = read_fetch_request({{"method", "PUT"},
                                             {"url", server_->url("/echo?q=1")},
                                             {"headers", json::array({json::array({"X-Test", "yes"}), json::array({"Content-Type", "text/plain"})})},
                                             {"data", {104, 105, 0, 255}}});
    ASSERT_TRUE(request) << request.error().message;
    const auto [response, body] = round_trip(request.value());
    EXPECT_EQ(header(response, "x-echo"), "yes");
    const auto echo = json::parse(body);
    EXPECT_EQ(echo["method"], "PUT");
    EXPECT_EQ(echo["url"], "/echo?q=1");
    EXPECT_EQ(echo["headers"]["x-test"], "yes");
    // The length 3 is given explicitly because a plain literal would end at the zero byte.
    EXPECT_EQ(echo["body"], std::string("hi\0", 3) + "\xEF\xBF\xBD");  // 255 is not UTF-8 and reads as U+FFFD
}

TEST_F(HttpClientTest, AnErrorStatusIsAnAnswerNotAFailure) {
    const auto [response, body] = round_trip(get(server_->url("/status/404")));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.status_text, "Not Found");
    // Even an answer without content goes through the body step, which succeeds with an empty
    // text.
    EXPECT_TRUE(body.empty());
}

TEST_F(HttpClientTest, FollowsRedirectsUpToTheLimit) {
    const auto target = server_->url("/files/hello.txt");
    const auto followed = round_trip(get(server_->url("/redirect?to=" + target)));
    EXPECT_EQ(followed.first.status, 200);
    // The answer's url is the address reached in the end, not the one that was asked for.
    EXPECT_EQ(followed.first.url, target);

    // With a limit of 0 the redirect itself is the answer, status 302 with its location header,
    // and not an error.
    const auto held = round_trip(get(server_->url("/redirect?to=" + target), 0));
    EXPECT_EQ(held.first.status, 302);
    EXPECT_EQ(header(held.first, "location"), target);
}

TEST_F(HttpClientTest, RefusesAddressesOutsideTheScope) {
    // The scope is checked in fetch, so a refused address never gets an id and there is nothing to
    // send or cancel.
    const auto id = client_.fetch(get("ftp://127.0.0.1/file"));
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message, "url not allowed on the configured scope: ftp://127.0.0.1/file");
}

TEST_F(HttpClientTest, FetchesOnlyHttpWhateverTheScopeAllows) {
    // This scope accepts everything, so the refusal must come from the client itself. The first
    // address is a file address, the second an http one that redirects to a file. Both get an id
    // and fail only on sending.
    HttpClient permissive([](std::string_view) { return true; });
    for (const std::string& url : {std::string("file:///etc/hostname"), server_->url("/redirect?to=file:///etc/hostname")}) {
        const auto id = permissive.fetch(get(url));
        ASSERT_TRUE(id);
        const auto response = permissive.fetch_send(id.value());
        ASSERT_FALSE(response) << url;
        // For the redirect too, the message names the address that was requested, followed by the
        // general reason.
        EXPECT_EQ(response.error().message,
                  "Refused the request to " + url + ": only http and https addresses may be reached, redirects included");
    }
}

TEST_F(HttpClientTest, CancelStopsARequestThatIsBeingSent) {
    const auto id = client_.fetch(get(server_->url("/slow"))).value();
    // fetch_send blocks until there is an answer, so it runs on a second thread while this one
    // cancels.
    auto sending = std::async(std::launch::async, [&] { return client_.fetch_send(id); });
    // Gives the other thread time to have the request under way. If the cancel came first, the id
    // would be gone and fetch_send would report an unknown id instead of a cancelled request.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(client_.fetch_cancel(id));
    ASSERT_EQ(sending.wait_for(10s), std::future_status::ready) << "the cancelled request kept running";
    const auto response = sending.get();
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().message, "The request was cancelled");
    // A cancelled request is forgotten altogether, so its id is unknown afterwards and not merely
    // without an answer.
    EXPECT_EQ(client_.fetch_read_body(id).error().message, "There is no request with the id " + std::to_string(id));
}

TEST_F(HttpClientTest, EachStepRefusesAnIdThatIsNotAtThatStep) {
    // Walks two requests through the wrong steps. The first is read before it was sent and then
    // sent after being cancelled.
    const auto unsent = client_.fetch(get(server_->url("/files/hello.txt"))).value();
    EXPECT_EQ(client_.fetch_read_body(unsent).error().message, "The request " + std::to_string(unsent) + " has no answer yet");
    ASSERT_TRUE(client_.fetch_cancel(unsent));
    EXPECT_EQ(client_.fetch_send(unsent).error().message, "There is no request with the id " + std::to_string(unsent));

    const auto sent = client_.fetch(get(server_->url("/files/hello.txt"))).value();
    ASSERT_TRUE(client_.fetch_send(sent));
    EXPECT_EQ(client_.fetch_send(sent).error().message, "The request " + std::to_string(sent) + " was already sent");
    // Reading the body ends the request: a second read and a cancel are both refused from here on.
    ASSERT_TRUE(client_.fetch_read_body(sent));
    EXPECT_FALSE(client_.fetch_read_body(sent));
    EXPECT_FALSE(client_.fetch_cancel(sent));
}

TEST_F(HttpClientTest, ReportsAnUnreachableServer) {
    const auto id = client_.fetch(get("http://127.0.0.1:1/")).value();
    const auto response = client_.fetch_send(id);
    ASSERT_FALSE(response);
    // Only the beginning is compared, because the reason that follows depends on how the
    // connection fails.
    EXPECT_TRUE(response.error().message.starts_with("The request to http://127.0.0.1:1/ failed: ")) << response.error().message;
}

// Each row breaks one rule, and those about other fields carry a valid url so that the url check
// does not answer first. Line breaks in a method or header value are refused, as they could add
// lines to the request. 256 is the first number that no longer fits a byte.
TEST(FetchRequestTest, RefusesMalformedRequests) {
    const struct {
        json config;
        std::string message;
    } cases[] = {
        {json::array(), "The request must be an object"},
        {{{"method", "GET"}}, "The request needs a \"url\" text"},
        {{{"url", "http://a.test/"}, {"method", "GET /x HTTP/1.1\r\n"}}, "\"method\" must be an HTTP method"},
        {{{"url", "http://a.test/"}, {"headers", json::array({json::array({"X-A"})})}}, "\"headers\" must be a list of [name, value] pairs"},
        {{{"url", "http://a.test/"}, {"headers", json::array({json::array({"X-A", "1\r\nX-B: 2"})})}}, "The header \"X-A\" is not valid"},
        {{{"url", "http://a.test/"}, {"data", {1, 256}}}, "\"data\" must be a list of bytes"},
        {{{"url", "http://a.test/"}, {"data", "text"}}, "\"data\" must be a list of bytes"},
        {{{"url", "http://a.test/"}, {"connectTimeout", -1}}, "\"connectTimeout\" must be a number of milliseconds"},
        {{{"url", "http://a.test/"}, {"maxRedirections", "many"}}, "\"maxRedirections\" must be a count"},
    };
    for (const auto& [config, message] : cases) {
        const auto request = read_fetch_request(config);
        ASSERT_FALSE(request) << config.dump();
        EXPECT_EQ(request.error().message, message) << config.dump();
    }
}

}  // namespace
}  // namespace paldrix::http
