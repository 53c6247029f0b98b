/*
 * Runs one blocking HTTP request on a libcurl easy handle and collects the answer in memory.
 * perform_transfer keeps a TransferState on its stack and gives libcurl its address; while
 * curl_easy_perform runs, the header, body and progress callbacks fill that state or abort the
 * transfer. Afterwards the same state helps decide whether an error or the collected response is
 * returned. Concurrent calls share just the process-wide stop flag and the one-time libcurl
 * set-up.
 */
#include "plugins/common/curl_transfer.h"

#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

namespace paldrix::net {
namespace {

struct EasyHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// libcurl's global set-up is not thread-safe, so it runs exactly once.
void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::atomic<bool> all_transfers_stopped = false;

// What the callbacks share with the call that runs the transfer.
struct TransferState {
    CURL* handle = nullptr;
    const TransferRequest* request = nullptr;
    const TransferObserver* observer = nullptr;
    TransferResponse response;
    bool started = false;
    bool too_large = false;

    bool cancelled() const { return all_transfers_stopped || (observer->cancelled && observer->cancelled->load()); }

    // Called for each accepted piece of body and again when the transfer succeeds; the flag lets
    // on_started run once. libcurl reports an unknown length as -1, which becomes an empty
    // optional, while a length of 0 is passed on as 0.
    void announce_start() {
        if (started) return;
        started = true;
        if (!observer->on_started) return;
        curl_off_t length = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        observer->on_started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    }
};

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// libcurl calls this once per complete header line. "HTTP/1.1 404 Not Found" has its second space
// before "Not", so the reason is "Not Found"; "HTTP/2 200" has no second space and leaves it
// empty. The blank line that ends the headers has no colon and is skipped.
std::size_t receive_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<TransferState*>(user);
    const std::string_view line = trim(std::string_view(data, size * count));
    if (line.starts_with("HTTP/")) {
        // A new status line opens the headers of the next answer (after a redirect or a 100).
        state.response.headers.clear();
        const auto code_start = line.find(' ');
        const auto reason_start = code_start == std::string_view::npos ? code_start : line.find(' ', code_start + 1);
        state.response.reason = reason_start == std::string_view::npos ? "" : std::string(trim(line.substr(reason_start)));
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        state.response.headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    return size * count;
}

// Returning 0 for a piece that has bytes makes libcurl abort the transfer. The limit is tested
// before appending: with a limit of 100 and 90 bytes held, a piece of 10 is kept and one of 11 is
// refused, so the body never grows past it.
std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<TransferState*>(user);
    const std::size_t length = size * count;
    if (state.cancelled()) return 0;
    const auto limit = state.request->max_body_size;
    if (limit != 0 && state.response.body.size() + length > limit) {
        state.too_large = true;
        return 0;
    }
    state.announce_start();
    state.response.body.append(data, length);
    if (state.observer->on_piece) state.observer->on_piece(length);
    return length;
}

// libcurl also calls this while no data arrives, so a cancellation is noticed during a stalled
// transfer too.
int report_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero answer makes libcurl abort the transfer.
    return static_cast<TransferState*>(user)->cancelled() ? 1 : 0;
}

HeaderList build_header_list(const std::vector<Header>& headers) {
    HeaderList list;
    for (const auto& header : headers) {
        // "Name;" is libcurl's way to send a header with an empty value.
        const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        curl_slist* extended = curl_slist_append(list.get(), line.c_str());
        if (!extended) return nullptr;
        // Appending to a non-empty list returns the same head, so the old pointer is released
        // first; reset would otherwise free the list it is about to keep. After a failed append
        // the list still owns its nodes and frees them.
        list.release();
        list.reset(extended);
    }
    return list;
}

void set_method_and_body(CURL* handle, const TransferRequest& request) {
    if (request.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        return;
    }
    if (request.body) {
        // The explicit size lets a body contain zero bytes. libcurl does not copy the data, so the
        // request must stay unchanged until the transfer ends.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
    }
    // CURLOPT_POSTFIELDS alone would turn the request into a POST; this keeps the caller's method,
    // such as PUT or a GET with a body.
    if (request.method != "GET" || request.body) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

}  // namespace

void stop_all_transfers() { all_transfers_stopped = true; }

Result<TransferResponse> perform_transfer(const TransferRequest& request, const TransferObserver& observer) {
    if (all_transfers_stopped) return Error{cancelled_transfer_message};
    initialise_curl_once();
    EasyHandle handle(curl_easy_init());
    if (!handle) return Error{"The network library could not start a request"};
    HeaderList headers = build_header_list(request.headers);
    if (!request.headers.empty() && !headers) return Error{"The request headers could not be prepared"};

    TransferState state;
    state.handle = handle.get();
    state.request = &request;
    state.observer = &observer;
    char error_buffer[CURL_ERROR_SIZE] = {};

    CURL* curl = handle.get();
    const char* schemes = request.schemes == AllowedSchemes::HttpsOnly ? "https" : "http,https";
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, schemes);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
    // With no redirections allowed, following is switched off, so a 3xx answer is returned as it
    // is instead of failing on the limit.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.max_redirections > 0 ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, request.max_redirections);
    // Keeps libcurl from using signals for timeouts, which would be unsafe with transfers on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receive_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    // Progress reporting is off by default, and report_progress would never be called without
    // this.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, report_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, request.fail_on_error_status ? 1L : 0L);
    if (request.connect_timeout.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    }
    if (request.stall_timeout.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
    }
    if (request.total_timeout.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
    }
    if (!request.certificate_authority_file.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, request.certificate_authority_file.c_str());
    }
    set_method_and_body(curl, request);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &state.response.status);

    // Cancellation and an oversized body reach libcurl as a callback's refusal and yield a generic
    // code, so the state is asked before the code.
    if (state.cancelled()) return Error{cancelled_transfer_message};
    if (state.too_large) {
        return Error{"The answer from " + request.url + " is larger than " + std::to_string(request.max_body_size) + " bytes"};
    }
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        return Error{request.url + " answered with the status " + std::to_string(state.response.status)};
    }
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
        return Error{"Refused the request to " + request.url + ": only " +
                     (request.schemes == AllowedSchemes::HttpsOnly ? "https" : "http and https") +
                     " addresses may be reached, redirects included"};
    }
    if (code != CURLE_OK) {
        const std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
        return Error{"The request to " + request.url + " failed: " + detail};
    }

    state.announce_start();
    char* final_url = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &final_url);
    state.response.url = final_url ? final_url : request.url;
    // A member is not moved implicitly on return; without the move the whole body would be copied.
    return std::move(state.response);
}

}  // namespace paldrix::net
