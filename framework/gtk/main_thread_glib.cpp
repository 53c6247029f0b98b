#include "framework/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace paldrix {
namespace {

std::atomic<std::thread::id> event_loop_thread;

}  // namespace

void record_event_loop_thread() { event_loop_thread = std::this_thread::get_id(); }

// Before any event loop exists (unit tests of pure logic) the calling thread counts as the loop's.
bool on_event_loop_thread() {
    const std::thread::id recorded = event_loop_thread;
    return recorded == std::thread::id{} || recorded == std::this_thread::get_id();
}

void post_to_event_loop(std::function<void()> work) {
    auto* held = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void run_on_event_loop(std::function<void()> work) {
    if (on_event_loop_thread()) {
        work();
    } else {
        post_to_event_loop(std::move(work));
    }
}

}  // namespace paldrix
