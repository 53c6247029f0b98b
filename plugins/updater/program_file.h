#pragma once

// Replacing the program file with a new one, so that an interrupted or failed replacement never
// leaves a broken program behind: the new contents go to a temporary file in the same folder,
// are flushed to disk, take the old file's permissions and then replace it in one rename.

#include <filesystem>
#include <string_view>

#include "framework/result.hpp"

namespace paldrix::updater {

Result<void> replace_program_file(const std::filesystem::path& program, std::string_view contents);

}  // namespace paldrix::updater
