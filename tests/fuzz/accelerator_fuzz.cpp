// Accelerator texts: the global shortcut the user recorded in the settings.

#include "plugins/global_shortcut/accelerator.h"
#include "tests/fuzz/fuzz_check.hpp"

using paldrix::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto accelerator = paldrix::parse_accelerator(paldrix::fuzz::as_text(data, size));
    if (!accelerator) {
        check(!accelerator.error().message.empty(), "a refusal says why");
        return 0;
    }
    check(accelerator.value().keysym != 0, "an accelerator has a key");
    // The text the program writes is itself an accelerator, the same one, written the same way.
    const auto again = paldrix::parse_accelerator(accelerator.value().text);
    check(again && again.value() == accelerator.value() && again.value().text == accelerator.value().text,
          "the written form reads back as the same accelerator");
    return 0;
}
