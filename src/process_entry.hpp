#pragma once

namespace paldrix {

// The program's entry: runs the main routine and gives the exit code, 0 or 101. The arguments are
// passed along and never interpreted.
int process_entry(int argument_count, char** arguments);

// Names the thread "main", runs routine, turns a fatal failure that comes out of it into 101 (its
// report is already written) and flushes standard output.
int run_main_routine(void (*routine)());

}  // namespace paldrix
