#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace paldrix {

#ifdef __cpp_lib_source_location
using SourcePlace = std::source_location;
#else
// Clang 14 (the fuzz build) lacks the builtin that std::source_location needs in this standard library;
// its older builtins give the two facts that a fatal report names.
class SourcePlace {
public:
    static constexpr SourcePlace current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
        return SourcePlace(file, line);
    }
    constexpr const char* file_name() const { return file_; }
    constexpr unsigned line() const { return line_; }

private:
    constexpr SourcePlace(const char* file, unsigned line) : file_(file), line_(line) {}
    const char* file_;
    unsigned line_;
};
#endif

// A start-up failure that ends the process with exit code 101. Its report has already been
// written to standard error where it happened, so whoever catches it only decides the exit code.
class FatalFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int fatal_exit_code = 101;

// Writes the fatal report (thread name, failing place, message) on standard error and throws
// FatalFailure. Never call it from a frame that GLib called into without a guard that stops the
// exception there (see WindowSystemRuntime).
[[noreturn]] void fail_fatally(std::string_view message, SourcePlace place = SourcePlace::current());

// Writes only the report, for failures that are caught and carried elsewhere (std::bad_alloc, a
// foreign exception) before they are turned into FatalFailure.
void write_fatal_report(std::string_view message, SourcePlace place);

// Names the calling thread: the name appears in fatal reports and, cut to what the operating
// system accepts, in the system's thread list.
void name_current_thread(std::string name);
const std::string& current_thread_name();

}  // namespace paldrix
