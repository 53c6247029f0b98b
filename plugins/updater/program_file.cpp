#include "plugins/updater/program_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "plugins/updater/update_failures.h"

namespace paldrix::updater {
namespace {

// The failure of a file operation that has just set errno; the causes a user can mend carry their code.
Error file_error(const std::string& what) {
    const int cause = errno;
    std::string code;
    if (cause == EACCES || cause == EPERM || cause == EROFS) code = update_failure::no_permission;
    if (cause == ENOSPC || cause == EDQUOT) code = update_failure::disk_full;
    return Error{what + ": " + std::strerror(cause), code};
}

// Owns a file descriptor and the temporary file's name until the replacement is complete.
class TemporaryFile {
public:
    ~TemporaryFile() {
        if (descriptor_ >= 0) ::close(descriptor_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    Result<void> create_beside(const std::filesystem::path& program) {
        std::string name(1, '.');
        name.append(program.filename().string()).append(".update-XXXXXX");
        std::string pattern = (program.parent_path() / name).string();
        descriptor_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (descriptor_ < 0) {
            return file_error("Cannot create the new program file in " + program.parent_path().string());
        }
        path_ = pattern;
        return success();
    }

    Result<void> write_all(std::string_view contents) {
        while (!contents.empty()) {
            const ssize_t written = ::write(descriptor_, contents.data(), contents.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return file_error("Cannot write the new program file");
            if (written == 0) return Error{"Cannot write the new program file: no space left", update_failure::disk_full};
            contents.remove_prefix(static_cast<std::size_t>(written));
        }
        return success();
    }

    Result<void> finish(mode_t mode) {
        if (::fchmod(descriptor_, mode) != 0) return file_error("Cannot set the new program file's permissions");
        if (::fsync(descriptor_) != 0) return file_error("Cannot write the new program file to disk");
        const int descriptor = descriptor_;
        descriptor_ = -1;
        if (::close(descriptor) != 0) return file_error("Cannot write the new program file");
        return success();
    }

    Result<void> rename_over(const std::filesystem::path& program) {
        if (::rename(path_.c_str(), program.c_str()) != 0) {
            return file_error("Cannot replace " + program.string());
        }
        path_.clear();  // the file now is the program and must not be removed
        return success();
    }

private:
    int descriptor_ = -1;
    std::string path_;
};

// Makes the rename itself durable; the program is already replaced, so a failure changes nothing.
void flush_folder(const std::filesystem::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

}  // namespace

Result<void> replace_program_file(const std::filesystem::path& program_path, std::string_view contents) {
    // Through a symbolic link the real file is replaced, in its own folder, so that the rename
    // stays within one file system and the link keeps pointing at the program.
    std::error_code error;
    const auto program = std::filesystem::canonical(program_path, error);
    if (error) return Error{"Cannot find the program file " + program_path.string() + ": " + error.message()};
    struct stat status {};
    if (::stat(program.c_str(), &status) != 0) return file_error("Cannot read " + program.string());

    TemporaryFile replacement;
    if (auto created = replacement.create_beside(program); !created) return created.error();
    if (auto written = replacement.write_all(contents); !written) return written.error();
    if (auto finished = replacement.finish(status.st_mode & 07777); !finished) return finished.error();
    if (auto renamed = replacement.rename_over(program); !renamed) return renamed.error();
    flush_folder(program.parent_path());
    return success();
}

}  // namespace paldrix::updater
