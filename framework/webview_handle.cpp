#include "framework/webview_handle.hpp"

namespace paldrix {

std::string deliver_script(std::uint32_t callback_id, const nlohmann::json& value) {
    // The value is written as JSON, which is also a valid script expression; replacing invalid UTF-8
    // keeps a stray byte from turning the whole delivery into an exception.
    return "window.paldrixBridge.__deliver(" + std::to_string(callback_id) + ", " +
           value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

}  // namespace paldrix
