#pragma once

// One HTTP transfer through libcurl, shared by the updater and the HTTP plug-in.
//
// `perform_transfer` blocks until the transfer ends, so it belongs on a worker thread. It may be
// called from several threads at once: each call has its own curl handle.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/result.hpp"

namespace paldrix::net {

enum class AllowedSchemes { HttpsOnly, HttpAndHttps };

struct Header {
    std::string name;
    std::string value;

    bool operator==(const Header&) const = default;
};

struct TransferRequest {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::optional<std::string> body;
    // Applies to the first address and to every redirect target.
    AllowedSchemes schemes = AllowedSchemes::HttpsOnly;
    long max_redirections = 10;
    std::chrono::milliseconds connect_timeout{0};  // zero keeps libcurl's default
    // A transfer that receives nothing for this long fails; zero waits for ever.
    std::chrono::seconds stall_timeout{0};
    // The whole transfer fails once it has taken this long, however steadily it receives; zero waits for ever.
    std::chrono::milliseconds total_timeout{0};
    // Certificate authorities to trust instead of the system's store; empty uses the system's.
    std::string certificate_authority_file;
    std::uint64_t max_body_size = 0;  // zero means no limit
    // When set, a status of 400 or above is a failure and its body is not read.
    bool fail_on_error_status = false;
};

struct TransferResponse {
    long status = 0;
    std::string reason;  // the status line's reason phrase; empty over HTTP/2
    std::vector<Header> headers;  // of the final answer, after redirects
    std::string url;              // the final address, after redirects
    std::string body;
};

// Observes a transfer while it runs, on the thread that performs it.
struct TransferObserver {
    // Called once, before the first piece of the body (or at the end for an empty body), with
    // the announced length when the server gave one.
    std::function<void(std::optional<std::uint64_t> content_length)> on_started;
    std::function<void(std::size_t piece_length)> on_piece;
    // Set from any thread to stop the transfer; it then fails with the cancellation error.
    const std::atomic<bool>* cancelled = nullptr;
};

inline constexpr const char* cancelled_transfer_message = "The request was cancelled";

Result<TransferResponse> perform_transfer(const TransferRequest& request, const TransferObserver& observer = {});

// From now on every transfer, running or new, fails with the cancellation error. For the program's exit.
void stop_all_transfers();

}  // namespace paldrix::net
