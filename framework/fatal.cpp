#include "framework/fatal.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace paldrix {
namespace {

thread_local std::string thread_name = "<unnamed>";

// Linux keeps at most 15 bytes of a thread name; longer names would be refused outright.
constexpr std::size_t system_thread_name_limit = 15;

}  // namespace

void write_fatal_report(std::string_view message, SourcePlace place) {
    std::fprintf(stderr, "thread '%s' failed at %s:%u:\n%.*s\n", thread_name.c_str(), place.file_name(),
                 static_cast<unsigned>(place.line()), static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
}

void fail_fatally(std::string_view message, SourcePlace place) {
    write_fatal_report(message, place);
    throw FatalFailure(std::string(message));
}

void name_current_thread(std::string name) {
    // On Linux the main thread's name is the process's name in the system's process list, so the
    // main thread keeps the program's name there and carries its own only in fatal reports.
    if (getpid() != gettid()) pthread_setname_np(pthread_self(), name.substr(0, system_thread_name_limit).c_str());
    thread_name = std::move(name);
}

const std::string& current_thread_name() { return thread_name; }

}  // namespace paldrix
