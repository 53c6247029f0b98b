/*
 * Carries out HTTP requests in separate steps tied together by an id. A JSON config is checked and
 * read into a request, fetch tests its URL against the scope and stores it, fetch_send runs the
 * transfer and returns the response without its body, and fetch_read_body hands over the body and
 * ends the entry. The entries in pending_ are guarded by mutex_, and each one's stage enforces
 * this order. The transfer itself runs without the lock, so fetch_cancel can reach a request that
 * is being sent.
 */
#include "plugins/http/http_client.h"

#include <atomic>

namespace paldrix::http {
namespace {

// Parsed JSON holds non-negative numbers as unsigned, built JSON as signed; both count.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value) {
    // A fraction such as 1.5 is not an integer and is refused. So is an unsigned value above the
    // signed 64-bit maximum, because it turns negative in this conversion.
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0) return std::nullopt;
    return value.get<std::uint64_t>();
}

Error unknown_request(FetchId id) { return Error{"There is no request with the id " + std::to_string(id)}; }

// Missing or null headers give an empty list, while one bad pair refuses them all. Order and
// repeated names are kept.
Result<std::vector<net::Header>> read_headers(const nlohmann::json& config) {
    std::vector<net::Header> headers;
    const auto found = config.find("headers");
    if (found == config.end() || found->is_null()) return headers;
    if (!found->is_array()) return Error{"\"headers\" must be a list of [name, value] pairs"};
    for (const auto& pair : *found) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
            return Error{"\"headers\" must be a list of [name, value] pairs"};
        }
        // get_ref borrows the string without copying it and throws on another type, so the checks
        // above must come first.
        const auto& name = pair[0].get_ref<const std::string&>();
        const auto& value = pair[1].get_ref<const std::string&>();
        // A line break would let one header smuggle in others.
        if (name.empty() || name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
            return Error{"The header \"" + name + "\" is not valid"};
        }
        headers.push_back({name, value});
    }
    return headers;
}

// Keeps "no body" apart from "empty body": missing or null data gives an empty optional, while []
// gives an optional holding an empty string.
Result<std::optional<std::string>> read_body(const nlohmann::json& config) {
    const auto found = config.find("data");
    if (found == config.end() || found->is_null()) return std::optional<std::string>();
    const Error invalid{"\"data\" must be a list of bytes"};
    if (!found->is_array()) return invalid;
    std::string body;
    body.reserve(found->size());
    for (const auto& byte : *found) {
        const auto value = non_negative_integer(byte);
        // Each number must fit one byte: 200 becomes the byte 0xC8, and a single 256 refuses the
        // whole body.
        if (!value || *value > 255) return invalid;
        body.push_back(static_cast<char>(*value));
    }
    return std::optional<std::string>(std::move(body));
}

nlohmann::json describe_headers(const std::vector<net::Header>& headers) {
    // Starting from an array makes a response without headers come out as [] rather than null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& header : headers) list.push_back({header.name, header.value});
    return list;
}

}  // namespace

// Checks only the form of the config; whether the URL is allowed is decided in fetch. Optional
// fields that are missing or null leave the request's defaults in place.
Result<FetchRequest> read_fetch_request(const nlohmann::json& config) {
    if (!config.is_object()) return Error{"The request must be an object"};
    FetchRequest request;
    const auto url = config.find("url");
    if (url == config.end() || !url->is_string()) return Error{"The request needs a \"url\" text"};
    request.url = url->get<std::string>();

    // A space or line break would split the request line, as in "GET /path HTTP/1.1", at the wrong
    // place.
    if (const auto method = config.find("method"); method != config.end() && !method->is_null()) {
        if (!method->is_string() || method->get_ref<const std::string&>().empty() ||
            method->get_ref<const std::string&>().find_first_of(" \r\n") != std::string::npos) {
            return Error{"\"method\" must be an HTTP method"};
        }
        request.method = method->get<std::string>();
    }
    auto headers = read_headers(config);
    if (!headers) return headers.error();
    request.headers = std::move(headers).value();
    auto body = read_body(config);
    if (!body) return body.error();
    request.body = std::move(body).value();

    if (const auto timeout = config.find("connectTimeout"); timeout != config.end() && !timeout->is_null()) {
        const auto milliseconds = non_negative_integer(*timeout);
        if (!milliseconds) return Error{"\"connectTimeout\" must be a number of milliseconds"};
        request.connect_timeout = std::chrono::milliseconds(*milliseconds);
    }
    if (const auto redirections = config.find("maxRedirections"); redirections != config.end() && !redirections->is_null()) {
        // An explicit 0 is stored as 0, unlike a missing field, for which fetch_send falls back to
        // 20.
        const auto count = non_negative_integer(*redirections);
        if (!count) return Error{"\"maxRedirections\" must be a count"};
        request.max_redirections = static_cast<long>(*count);
    }
    return request;
}

nlohmann::json describe_response(const FetchResponse& response) {
    return {{"status", response.status}, {"statusText", response.status_text},
            {"headers", describe_headers(response.headers)}, {"url", response.url}, {"rid", response.rid}};
}

// One request from fetch until its body is read, it fails or it is cancelled. The stage only moves
// forward, and body is filled on reaching Answered. The map and a running fetch_send share
// ownership.
struct HttpClient::PendingFetch {
    enum class Stage { Registered, Sending, Answered };

    FetchRequest request;
    Stage stage = Stage::Registered;
    // Atomic because the transfer is given its address and runs without mutex_, while fetch_cancel
    // may set it from another thread.
    std::atomic<bool> cancelled = false;
    std::string body;
};

HttpClient::HttpClient(UrlScopeCheck url_allowed) : url_allowed_(std::move(url_allowed)) {}

// The caller must hold mutex_. The returned share keeps the entry alive after the lock is released
// or the map drops it.
std::shared_ptr<HttpClient::PendingFetch> HttpClient::find(FetchId id) {
    const auto found = pending_.find(id);
    return found == pending_.end() ? nullptr : found->second;
}

void HttpClient::forget(FetchId id) {
    std::lock_guard lock(mutex_);
    pending_.erase(id);
}

// Nothing is sent yet. A URL outside the scope is refused before it gets an id, so fetch_send only
// meets requests that passed this check.
Result<FetchId> HttpClient::fetch(FetchRequest request) {
    if (!url_allowed_(request.url)) return Error{"url not allowed on the configured scope: " + request.url};
    auto pending = std::make_shared<PendingFetch>();
    pending->request = std::move(request);
    std::lock_guard lock(mutex_);
    const FetchId id = next_id_++;
    pending_.emplace(id, std::move(pending));
    return id;
}

Result<FetchResponse> HttpClient::fetch_send(FetchId id) {
    std::shared_ptr<PendingFetch> pending;
    {
        std::lock_guard lock(mutex_);
        pending = find(id);
        if (!pending) return unknown_request(id);
        // The test and the change of stage happen under one lock, so of two simultaneous sends for
        // an id only one goes ahead.
        if (pending->stage != PendingFetch::Stage::Registered) return Error{"The request " + std::to_string(id) + " was already sent"};
        pending->stage = PendingFetch::Stage::Sending;
    }

    // Reading without the lock works because the request is not changed once it is stored.
    const FetchRequest& request = pending->request;
    net::TransferRequest transfer;
    transfer.method = request.method;
    transfer.url = request.url;
    transfer.headers = request.headers;
    transfer.body = request.body;
    transfer.schemes = net::AllowedSchemes::HttpAndHttps;
    transfer.max_redirections = request.max_redirections.value_or(20);
    transfer.connect_timeout = request.connect_timeout.value_or(std::chrono::milliseconds(0));
    net::TransferObserver observer;
    // The flag lives inside the entry, which the local pending keeps alive for the whole transfer.
    observer.cancelled = &pending->cancelled;

    auto answer = net::perform_transfer(transfer, observer);
    if (!answer) {
        // A failed transfer ends the entry, so a retry needs a new fetch and a new id.
        forget(id);
        return answer.error();
    }
    std::lock_guard lock(mutex_);
    // A cancel can arrive after the transfer has finished but before this lock is taken. The stage
    // is still Sending then, so fetch_cancel left the entry in the map and it must be erased here.
    if (pending->cancelled) {
        pending_.erase(id);
        return Error{net::cancelled_transfer_message};
    }
    auto& response = answer.value();
    // The body stays in the entry for fetch_read_body; the response carries the id needed to
    // collect it.
    pending->body = std::move(response.body);
    pending->stage = PendingFetch::Stage::Answered;
    return FetchResponse{response.status, std::move(response.reason), std::move(response.headers), std::move(response.url), id};
}

// Works once per answer, since a second call finds no entry. Asking too early is an error but
// leaves the request in place.
Result<std::string> HttpClient::fetch_read_body(FetchId id) {
    std::lock_guard lock(mutex_);
    const auto pending = find(id);
    if (!pending) return unknown_request(id);
    if (pending->stage != PendingFetch::Stage::Answered) return Error{"The request " + std::to_string(id) + " has no answer yet"};
    std::string body = std::move(pending->body);
    pending_.erase(id);
    return body;
}

Result<void> HttpClient::fetch_cancel(FetchId id) {
    std::lock_guard lock(mutex_);
    const auto pending = find(id);
    if (!pending) return unknown_request(id);
    // Set under the same lock that fetch_send takes to finish, so a cancel is either seen there or
    // comes after Answered, where the line below drops the entry with its unread body.
    pending->cancelled = true;
    // A request being sent is forgotten by its sender once the transfer has stopped.
    if (pending->stage != PendingFetch::Stage::Sending) pending_.erase(id);
    return success();
}

}  // namespace paldrix::http
