/*
 * Exposes the write_text_file command: it checks on the calling thread that the body is raw bytes
 * and that a path header is present, then does the write on a worker and answers from there. The
 * whole call moves into a shared holder, which keeps body, headers and responder alive until the
 * worker is done.
 */
#include "plugins/fs/fs_plugin.hpp"

#include "plugins/common/plugin_arguments.h"
#include "plugins/fs/write_text_file.h"

namespace paldrix {
namespace {

std::optional<std::string> header(const Invocation& call, const std::string& name) {
    const auto found = call.headers.find(name);
    if (found == call.headers.end()) return std::nullopt;
    return found->second;
}

void write_text_file(const std::shared_ptr<const FileSystem>& files, Invocation&& call) {
    // The payload is a variant; get_if gives null when it holds something other than bytes.
    const auto* contents = std::get_if<std::vector<std::uint8_t>>(&call.payload);
    if (!contents) return call.responder.reject("write_text_file expects the text as raw bytes");
    std::optional<std::string> path = header(call, "path");
    if (!path) return call.responder.reject("write_text_file needs the header `path`");
    // The write goes to disk, which may be slow: it runs off the main loop.
    auto held = std::make_shared<Invocation>(std::move(call));
    run_on_worker([files, held, path = std::move(*path)] {
        // The request only views these bytes. They stay in place because the closure holds `held`
        // throughout the write.
        const auto& bytes = std::get<std::vector<std::uint8_t>>(held->payload);
        const WriteTextFileRequest request{
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path, header(*held, "options")};
        Result<void> written = files->write_text_file(request);
        if (!written) return held->responder.reject(written.error().message);
        held->responder.resolve(nullptr);
    });
}

}  // namespace

PluginBuilder fs_plugin(std::shared_ptr<const FileSystemScope> scope) {
    auto files = std::make_shared<const FileSystem>(std::move(scope));
    PluginBuilder builder("fs");
    builder.command("write_text_file", [files](Invocation&& call) { write_text_file(files, std::move(call)); });
    return stop_workers_at_exit(builder);
}

}  // namespace paldrix
