#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"
#include "plugins/fs/file_system_scope.h"

namespace paldrix {

// One "write_text_file" call as it arrives: the raw body and the two headers.
struct WriteTextFileRequest {
    std::string_view contents;           // the text's UTF-8 bytes, written as they are
    std::string path_header;             // the path, URI-encoded; a plain path or a "file:" URL
    std::optional<std::string> options;  // the write options as JSON, when sent
};

// The file-system plug-in's work: writing a text file that its scope admits.
class FileSystem {
public:
    explicit FileSystem(std::shared_ptr<const FileSystemScope> scope);

    // Creates or replaces the file in one step: the bytes go to a temporary file in the same
    // folder, which then takes the file's place, so a failed write leaves the old file whole.
    Result<void> write_text_file(const WriteTextFileRequest& request) const;

private:
    std::shared_ptr<const FileSystemScope> scope_;
};

// Decodes the path header: URI escapes, then a "file:" URL to its path.
Result<std::string> decode_path_header(const std::string& header);

}  // namespace paldrix
