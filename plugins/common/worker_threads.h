#pragma once

// Blocking plug-in work (network, disk) on threads of its own.
//
// The threads are kept, never detached: when the program ends, `stop_worker_threads` stops every transfer and waits
// for every thread, so that no work still runs while the exit destroys what that work uses (the TLS library's state,
// static objects). Finished threads are joined when the next one starts.

#include <functional>

namespace paldrix {

// Runs the work on a new thread. Once the threads have been stopped, the work is dropped without running.
void start_worker_thread(std::function<void()> work);

// Makes every transfer, running or new, fail as cancelled, and waits for every worker thread to end. For the
// program's exit, on the main thread; never from a worker thread.
void stop_worker_threads();

}  // namespace paldrix
