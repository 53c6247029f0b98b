/*
 * Reduces file paths to one canonical spelling and keeps the set of admitted ones. allow()
 * canonicalizes a path before storing it, whereas allows() compares the text exactly as given, so
 * its caller must pass a result of canonical_file_path. A mutex guards the set, because dialogs
 * add to it on the main thread while writes query it from workers.
 */
#include "plugins/fs/file_system_scope.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace paldrix {
namespace {

struct FreeDeleter {
    void operator()(char* memory) const { std::free(memory); }
};

Result<std::string> resolve(const std::string& path) {
    // With a null buffer realpath allocates the result with malloc, hence the deleter that calls
    // free.
    std::unique_ptr<char, FreeDeleter> resolved(realpath(path.c_str(), nullptr));
    if (!resolved) return Error{std::strerror(errno)};
    return std::string(resolved.get());
}

bool is_folder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

Result<std::string> canonical_file_path(const std::string& path) {
    const std::string refused = "The path \"" + path + "\" cannot be used: ";
    if (path.empty() || path.front() != '/') return Error{refused + "it is not an absolute path."};
    if (path.back() == '/') return Error{refused + "it names a folder, not a file."};

    // For an existing file that is a symbolic link this yields the link's target, so the target is
    // what gets admitted and compared.
    auto whole = resolve(path);
    if (whole) {
        if (is_folder(whole.value())) return Error{refused + "it names a folder, not a file."};
        return whole;
    }

    // The file does not exist yet: resolve its folder, which must exist, and append the name.
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    if (name == "." || name == "..") return Error{refused + "it names a folder, not a file."};
    // For "/new.txt" the slash is at 0 and the part before it is empty, so the root is named
    // explicitly.
    auto folder = resolve(slash == 0 ? "/" : path.substr(0, slash));
    if (!folder) return Error{refused + "its folder is not reachable (" + folder.error().message + ")."};
    if (!is_folder(folder.value())) return Error{refused + "its folder is not a folder."};
    // The root already ends in a slash; joining it like other folders would give "//new.txt",
    // which would not compare equal to "/new.txt".
    return folder.value() == "/" ? "/" + name : folder.value() + "/" + name;
}

Result<std::string> FileSystemScope::allow(const std::string& path) {
    auto canonical = canonical_file_path(path);
    if (!canonical) return canonical;
    const std::lock_guard lock(mutex_);
    allowed_.insert(canonical.value());
    return canonical;
}

bool FileSystemScope::allows(const std::string& canonical_path) const {
    const std::lock_guard lock(mutex_);
    return allowed_.contains(canonical_path);
}

}  // namespace paldrix
