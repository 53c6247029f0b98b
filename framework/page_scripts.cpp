/*
 * Finds embedded page scripts by file name and prepares two of them for injection. The bridge and
 * the relay are copied out of the embedded table, and the placeholders in the copy are then
 * overwritten with the values of the current run. The table itself stays unchanged, so each call
 * can write in other values.
 */
#include "framework/page_scripts.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace paldrix {
namespace {

void replace_every(std::string& text, std::string_view placeholder, std::string_view value) {
    // The dump brings its own quotes and escapes, so a placeholder stands unquoted in the script:
    // the value a"b is written as "a\"b". It throws if the value is not valid UTF-8.
    const std::string literal = nlohmann::json(std::string(value)).dump();
    // The search resumes behind the inserted literal; a value that contains the placeholder would
    // otherwise be replaced without end.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + literal.size())) {
        text.replace(at, placeholder.size(), literal);
    }
}

}  // namespace

std::string_view embedded_page_script(std::string_view file) {
    for (const auto& script : embedded_page_scripts()) {
        if (script.file == file) return script.text;
    }
    throw std::logic_error("the page script " + std::string(file) + " is not embedded");
}

std::vector<std::string_view> global_api_page_scripts() {
    std::vector<std::string_view> scripts;
    for (const auto& script : embedded_page_scripts()) {
        if (script.file.starts_with("global-api/")) scripts.push_back(script.text);
    }
    return scripts;
}

std::string bridge_script(std::string_view invoke_key, std::string_view endpoint_base, std::string_view window_label,
                          std::string_view webview_label) {
    std::string script(embedded_page_script("bridge.js"));
    replace_every(script, "__PALDRIX_INVOKE_KEY__", invoke_key);
    replace_every(script, "__PALDRIX_ENDPOINT_BASE__", endpoint_base);
    replace_every(script, "__PALDRIX_WINDOW_LABEL__", window_label);
    replace_every(script, "__PALDRIX_WEBVIEW_LABEL__", webview_label);
    return script;
}

std::string message_relay_script(std::string_view invoke_key) {
    std::string script(embedded_page_script("message-relay.js"));
    replace_every(script, "__PALDRIX_INVOKE_KEY__", invoke_key);
    return script;
}

}  // namespace paldrix
