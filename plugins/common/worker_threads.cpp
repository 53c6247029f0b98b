#include "plugins/common/worker_threads.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "plugins/common/curl_transfer.h"

namespace paldrix {
namespace {

struct WorkerThreads {
    std::mutex mutex;
    bool stopped = false;
    std::map<std::thread::id, std::thread> running;
    std::vector<std::thread::id> finished;
};

// Never destroyed: the exit must not take it down while it is in use.
WorkerThreads& worker_threads() {
    static auto* threads = new WorkerThreads;
    return *threads;
}

// Joins the threads that have reported their end; their functions have returned or are about to.
void join_finished(WorkerThreads& threads, std::unique_lock<std::mutex>& lock) {
    std::vector<std::thread> ended;
    for (const std::thread::id id : threads.finished) {
        auto found = threads.running.find(id);
        if (found == threads.running.end()) continue;
        ended.push_back(std::move(found->second));
        threads.running.erase(found);
    }
    threads.finished.clear();
    lock.unlock();
    for (std::thread& thread : ended) thread.join();
    lock.lock();
}

}  // namespace

void start_worker_thread(std::function<void()> work) {
    WorkerThreads& threads = worker_threads();
    std::unique_lock lock(threads.mutex);
    join_finished(threads, lock);
    if (threads.stopped) return;
    // The lock is held while the thread is recorded, so its end is always reported after its record exists.
    std::thread thread([&threads, work = std::move(work)]() mutable {
        work();
        work = nullptr;  // what the work holds is released on this thread, before the thread counts as finished
        std::lock_guard done(threads.mutex);
        threads.finished.push_back(std::this_thread::get_id());
    });
    const std::thread::id id = thread.get_id();
    threads.running.emplace(id, std::move(thread));
}

void stop_worker_threads() {
    net::stop_all_transfers();
    WorkerThreads& threads = worker_threads();
    std::map<std::thread::id, std::thread> running;
    {
        std::lock_guard lock(threads.mutex);
        threads.stopped = true;
        running.swap(threads.running);
        threads.finished.clear();
    }
    for (auto& [id, thread] : running) thread.join();
}

}  // namespace paldrix
