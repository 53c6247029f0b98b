/*
 * Forms the outermost layer around start-up and the event loop: an exception that comes out of the
 * routine is caught here and becomes the exit code instead of ending the process through
 * std::terminate.
 */
#include "src/process_entry.hpp"

#include <cstdio>

#include "framework/fatal.hpp"
#include "src/run_application.hpp"

namespace paldrix {
namespace {

void main_routine() { run_application(); }

}  // namespace

int process_entry(int, char**) { return run_main_routine(main_routine); }

int run_main_routine(void (*routine)()) {
    name_current_thread("main");
    // Stays 0 only if the routine returns normally.
    int exit_code = 0;
    try {
        routine();
    } catch (const FatalFailure&) {
        exit_code = fatal_exit_code;
    } catch (const std::exception& failure) {
        write_fatal_report(failure.what(), SourcePlace::current());
        exit_code = fatal_exit_code;
    } catch (...) {
        write_fatal_report("unknown failure", SourcePlace::current());
        exit_code = fatal_exit_code;
    }
    std::fflush(stdout);
    return exit_code;
}

}  // namespace paldrix
