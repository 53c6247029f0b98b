#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string_view>

#include "framework/app_manifest.hpp"

namespace paldrix {

inline constexpr std::string_view context_thread_name = "making the generated app context";
inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;
inline constexpr std::string_view context_failure_message = "the generated application context failed during its creation";

// How the context thread is started and waited for; tests replace these to reach the failure paths.
struct ThreadOperations {
    std::function<int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)> start = pthread_create;
    std::function<int(pthread_t)> join = [](pthread_t thread) { return pthread_join(thread, nullptr); };
};

// Runs build on a thread of its own with an 8 MiB stack and waits for it at once. Failing to start
// or to join the thread is fatal; when build fails, the process ends here with exit code 101.
ApplicationManifest build_manifest_on_context_thread(std::function<ApplicationManifest()> build,
                                                     const ThreadOperations& threads = {});

}  // namespace paldrix
