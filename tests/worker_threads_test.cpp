// What the program's exit relies on: stopping the worker threads stops a transfer that is still running, waits for
// its thread, and runs no work handed over afterwards. The stop is for good, so the steps share one process.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "plugins/common/curl_transfer.h"
#include "plugins/common/worker_threads.h"
#include "tools/test-support/native_test_support.h"

namespace paldrix {
namespace {

TEST(WorkerThreads, StoppingCancelsARunningDownloadWaitsForItsThreadAndRunsNothingLater) {
    testing::TemporaryDirectory folder;
    testing::TestServer server(folder.path());

    // The answer trickles for a minute; the transfer is surely running when the stop comes.
    std::atomic<bool> receiving = false;
    auto outcome = std::make_shared<std::optional<std::string>>();
    start_worker_thread([&receiving, outcome, url = server.url("/slow")] {
        net::TransferRequest request;
        request.url = url;
        request.schemes = net::AllowedSchemes::HttpAndHttps;
        net::TransferObserver observer;
        observer.on_piece = [&receiving](std::size_t) { receiving = true; };
        auto answer = net::perform_transfer(request, observer);
        *outcome = answer ? "completed" : answer.error().message;
    });
    while (!receiving) std::this_thread::yield();

    stop_worker_threads();
    // The thread has been joined, so what it wrote is complete and visible here.
    EXPECT_EQ(*outcome, std::optional<std::string>(net::cancelled_transfer_message));

    bool ran = false;
    start_worker_thread([&ran] { ran = true; });
    stop_worker_threads();
    EXPECT_FALSE(ran);

    net::TransferRequest later;
    later.url = server.url("/echo");
    later.schemes = net::AllowedSchemes::HttpAndHttps;
    auto refused = net::perform_transfer(later);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, net::cancelled_transfer_message);
}

}  // namespace
}  // namespace paldrix
