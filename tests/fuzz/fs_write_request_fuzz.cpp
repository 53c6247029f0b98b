// A text-file write as the page sends it: the path header (a plain path or a file URL, URI-encoded) and
// the write options. The scope admits no file, so nothing is ever written.

#include <fuzzer/FuzzedDataProvider.h>

#include "plugins/fs/write_text_file.h"
#include "tests/fuzz/fuzz_check.hpp"

using paldrix::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const paldrix::FileSystem files(std::make_shared<const paldrix::FileSystemScope>());
    FuzzedDataProvider input(data, size);
    const std::string path_header = input.ConsumeRandomLengthString(512);
    const bool has_options = input.ConsumeBool();
    const std::string options = input.ConsumeRemainingBytesAsString();

    if (const auto path = paldrix::decode_path_header(path_header)) {
        check(path.value().find('\0') == std::string::npos, "a decoded path holds no NUL");
    }
    const paldrix::WriteTextFileRequest request{"text", path_header, has_options ? std::optional(options) : std::nullopt};
    check(!files.write_text_file(request), "a scope that admits nothing lets nothing be written");
    return 0;
}
