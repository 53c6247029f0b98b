/*
 * Writes a text file on behalf of the page, provided the scope admits it. A request passes through
 * fixed stages, each of which can end it with an error: the path header is decoded, the options
 * are checked, the path is made canonical, the scope is asked, and only then is the disk written.
 */
#include "plugins/fs/write_text_file.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <utility>

#include "framework/gobject_ptr.hpp"
#include "framework/json_reader.hpp"

namespace paldrix {
namespace {

constexpr int kNewFileMode = 0666;  // narrowed by the process's umask, as for any new file

// Write options are accepted only with the values that describe what this write does anyway
// (create or replace the whole file); anything else would be silently ignored, so it is refused.
Result<void> check_options(const std::optional<std::string>& options) {
    // A missing header, an empty one and a JSON null all mean that no options were given.
    if (!options || options->empty()) return success();
    const Result<nlohmann::json> read = read_outside_json(*options, "The options header");
    if (!read) return read.error();
    const nlohmann::json& parsed = read.value();
    if (!(parsed.is_object() || parsed.is_null())) return Error{"The write options are not a JSON object."};
    if (parsed.is_null()) return success();
    for (const auto& [name, value] : parsed.items()) {
        // {"append": false, "mode": null} passes, because a null value counts as not set under any
        // name. {"append": true} is refused, and so is an unknown name with a value.
        const bool is_default = (name == "create" && value == true) || (name == "append" && value == false) ||
                                (name == "createNew" && value == false) || value.is_null();
        if (!is_default) return Error{"The write option \"" + name + "\" is not supported."};
    }
    return success();
}

}  // namespace

Result<std::string> decode_path_header(const std::string& header) {
    // "/tmp/a%20b.txt" becomes "/tmp/a b.txt". A malformed escape or an encoded zero byte gives
    // null.
    GCharPtr decoded(g_uri_unescape_string(header.c_str(), nullptr));
    if (!decoded) return Error{"The path header is not a valid URI-encoded text."};
    const std::string path(decoded.get());
    if (!g_str_has_prefix(path.c_str(), "file:")) return path;

    GError* error = nullptr;
    GCharPtr file_path(g_filename_from_uri(path.c_str(), nullptr, &error));
    if (!file_path) {
        GErrorPtr owned(error);
        return Error{"The path \"" + path + "\" is not a local file URL (" + owned->message + ")."};
    }
    return std::string(file_path.get());
}

FileSystem::FileSystem(std::shared_ptr<const FileSystemScope> scope) : scope_(std::move(scope)) {}

Result<void> FileSystem::write_text_file(const WriteTextFileRequest& request) const {
    auto path = decode_path_header(request.path_header);
    if (!path) return path.error();
    if (auto options = check_options(request.options); !options) return options;

    auto canonical = canonical_file_path(path.value());
    if (!canonical) return canonical.error();
    // The scope stores canonical paths, so it must be asked with one. The same string is written
    // to below, while the messages quote the path as the page sent it.
    if (!scope_->allows(canonical.value())) {
        return Error{"Writing \"" + path.value() + "\" is not allowed: only a file chosen in the save dialog can be written."};
    }

    GError* error = nullptr;
    // The length is passed explicitly, so a zero byte does not end the text, and empty contents
    // produce an empty file.
    const bool written = g_file_set_contents_full(canonical.value().c_str(), request.contents.data(),
                                                  static_cast<gssize>(request.contents.size()),
                                                  G_FILE_SET_CONTENTS_CONSISTENT, kNewFileMode, &error);
    if (!written) {
        GErrorPtr owned(error);
        return Error{"Could not write \"" + path.value() + "\": " + owned->message};
    }
    return success();
}

}  // namespace paldrix
