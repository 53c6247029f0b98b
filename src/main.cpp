/*
 * Hands the program's start and its exit code to process_entry.
 */
#include "src/process_entry.hpp"

int main(int argument_count, char** arguments) { return paldrix::process_entry(argument_count, arguments); }
