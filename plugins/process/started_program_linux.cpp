/*
 * Records the executable path and arguments of this process from /proc during static
 * initialisation, and later spawns a new instance from such a record.
 */
#include "plugins/process/started_program.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace paldrix {
namespace {

// The arguments of /proc/self/cmdline are NUL-terminated one after the other; the first is the program path.
std::vector<std::string> arguments_after_program_path() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    // "app\0-x\0" gives "app" from 0 to 3 and "-x" from 4 to 6, then start is 7, the size, and the
    // loop ends. Two NULs in a row keep an empty argument.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        arguments.emplace_back(text.substr(start, end - start));
        // Text without a final NUL ends here; npos + 1 would wrap to 0 and start over.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

StartedProgram read_started_program() {
    std::error_code ignored;
    // On failure read_symlink answers an empty path, which start_program_again refuses.
    return StartedProgram{std::filesystem::read_symlink("/proc/self/exe", ignored), arguments_after_program_path()};
}

// Read while the process starts, before anything could have replaced the program file.
const StartedProgram started = read_started_program();

}  // namespace

const StartedProgram& started_program() { return started; }

std::optional<std::string> start_program_again(const StartedProgram& program) {
    if (program.executable.empty()) return "the program's own file is not known";
    std::vector<std::string> texts{program.executable.string()};
    texts.insert(texts.end(), program.arguments.begin(), program.arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of texts, so texts must be complete before this loop and
    // stay unchanged until the spawn.
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int failed = posix_spawn(&child, texts.front().c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns the error number itself and does not report through errno.
    if (failed != 0) return "could not start " + texts.front() + ": " + std::strerror(failed);
    return std::nullopt;
}

}  // namespace paldrix
