#pragma once

// The HTTP plug-in's work: requests made natively on the page's behalf, in four steps that
// match its commands: `fetch` registers a request and answers its id, `fetch_send` performs it
// and answers the status and headers, `fetch_read_body` hands over the body once, and
// `fetch_cancel` stops a request at any step.
//
// Thread model: `fetch_send` blocks until the whole answer has arrived, so the command layer
// runs it on a worker thread; the other operations return at once. All four may be called from
// any thread; `fetch_cancel` from one thread stops a `fetch_send` running on another.
//
// The URL scope belongs to the permission layer: the client asks the check it was given and
// refuses a URL that it does not allow. Whatever the check says, only http and https are
// fetched, on redirects too.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugins/common/curl_transfer.h"
#include "framework/result.hpp"

namespace paldrix::http {

using FetchId = std::uint32_t;

struct FetchRequest {
    std::string method = "GET";
    std::string url;
    std::vector<net::Header> headers;
    std::optional<std::string> body;
    std::optional<std::chrono::milliseconds> connect_timeout;
    std::optional<long> max_redirections;
};

struct FetchResponse {
    long status = 0;
    std::string status_text;
    std::vector<net::Header> headers;
    std::string url;
    FetchId rid = 0;  // the id under which `fetch_read_body` hands over the body
};

// Reads the fetch command's client configuration:
// {"method", "url", "headers": [[name, value], ...], "data": [bytes] or null,
//  "connectTimeout": milliseconds, "maxRedirections": count}; only "url" is required.
Result<FetchRequest> read_fetch_request(const nlohmann::json& client_config);

// The send command's answer: {"status", "statusText", "headers": [[name, value], ...], "url", "rid"}.
nlohmann::json describe_response(const FetchResponse& response);

using UrlScopeCheck = std::function<bool(std::string_view url)>;

class HttpClient {
public:
    explicit HttpClient(UrlScopeCheck url_allowed);

    Result<FetchId> fetch(FetchRequest request);
    Result<FetchResponse> fetch_send(FetchId id);
    Result<std::string> fetch_read_body(FetchId id);
    Result<void> fetch_cancel(FetchId id);

private:
    struct PendingFetch;

    std::shared_ptr<PendingFetch> find(FetchId id);
    void forget(FetchId id);

    UrlScopeCheck url_allowed_;
    std::mutex mutex_;
    FetchId next_id_ = 1;
    std::map<FetchId, std::shared_ptr<PendingFetch>> pending_;
};

}  // namespace paldrix::http
