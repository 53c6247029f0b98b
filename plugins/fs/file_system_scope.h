#pragma once

#include <mutex>
#include <set>
#include <string>

#include "framework/result.hpp"

namespace paldrix {

// The files that the file-system plug-in may write in this run: exactly those that a save dialog
// returned. Paths are compared in canonical form, so "a/../b", doubled slashes or a symbolic link
// to a folder neither gain nor lose access. Safe to use from any thread.
class FileSystemScope {
public:
    // Admits a file; answers its canonical path.
    Result<std::string> allow(const std::string& path);
    bool allows(const std::string& canonical_path) const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> allowed_;
};

// The canonical form of a file path that may not exist yet: an absolute path whose folder exists,
// with every symbolic link, "." and ".." resolved (the file itself too, when it exists).
Result<std::string> canonical_file_path(const std::string& path);

}  // namespace paldrix
