#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace paldrix {

// The program as this process was started: its executable file and its command-line arguments after the
// program path. Read once, when the process starts, because an update may replace the file later on.
struct StartedProgram {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
};

const StartedProgram& started_program();

// Starts a new instance of the program from the saved executable path, with the same arguments and
// environment, and does not wait for it. Answers the error text when it could not be started.
std::optional<std::string> start_program_again(const StartedProgram& program);

}  // namespace paldrix
