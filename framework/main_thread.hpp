#pragma once

#include <functional>

namespace paldrix {

// The thread that runs the event loop. Native objects of the window system may only be touched there;
// other threads hand work to it through the main loop.
void record_event_loop_thread();
bool on_event_loop_thread();

// Runs the work on the event-loop thread at its next turn; from any thread.
void post_to_event_loop(std::function<void()> work);

// Runs the work at once on the event-loop thread, or posts it there from any other thread.
void run_on_event_loop(std::function<void()> work);

}  // namespace paldrix
