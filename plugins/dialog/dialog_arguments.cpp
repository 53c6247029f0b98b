/*
 * Checks the JSON arguments of the dialog commands and turns them into option structs. The save
 * and open readers first take the "options" object, then read its fields one after the other and
 * return the first error; the message reader takes its fields from the arguments themselves.
 * Absent and null optional fields get defaults, while a value of the wrong type is refused with a
 * message that names the field. Texts for a message dialog are also cut to a fixed number of
 * characters.
 */
#include "plugins/dialog/dialog_arguments.h"

#include <string>

namespace paldrix {
namespace {

using nlohmann::json;

// Null counts as not given. The order matters, because at() throws for a key that is missing.
bool is_given(const json& object, const char* name) { return object.contains(name) && !object.at(name).is_null(); }

Error wrong_type(const char* name, const char* expected) {
    return Error{"The dialog argument \"" + std::string(name) + "\" must be " + expected + "."};
}

// The outer result reports a wrong type, the inner optional an absent value; an empty text counts
// as given.
Result<std::optional<std::string>> optional_text(const json& object, const char* name) {
    if (!is_given(object, name)) return std::optional<std::string>();
    if (!object.at(name).is_string()) return wrong_type(name, "a text");
    return std::optional<std::string>(object.at(name).get<std::string>());
}

// Just real JSON booleans pass: 1 or "true" is refused, not converted.
Result<bool> flag(const json& object, const char* name) {
    if (!is_given(object, name)) return false;
    if (!object.at(name).is_boolean()) return wrong_type(name, "true or false");
    return object.at(name).get<bool>();
}

Result<std::vector<FileFilter>> filters_from(const json& options) {
    std::vector<FileFilter> filters;
    if (!is_given(options, "filters")) return filters;
    const json& list = options.at("filters");
    if (!list.is_array()) return wrong_type("filters", "a list of {name, extensions}");
    for (const json& entry : list) {
        // The order guards each at(), which would throw on a missing key or a value that is no
        // object.
        const bool well_formed = entry.is_object() && entry.contains("name") && entry.at("name").is_string() &&
                                 entry.contains("extensions") && entry.at("extensions").is_array();
        if (!well_formed) return wrong_type("filters", "a list of {name, extensions}");
        FileFilter filter{entry.at("name").get<std::string>(), {}};
        for (const json& extension : entry.at("extensions")) {
            if (!extension.is_string()) return wrong_type("filters", "a list of {name, extensions} with texts as extensions");
            filter.extensions.push_back(extension.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// The options object of "save" and "open"; an absent one means every default.
Result<json> options_object(const json& arguments) {
    if (!arguments.is_object()) return wrong_type("arguments", "an object");
    if (!is_given(arguments, "options")) return json::object();
    if (!arguments.at("options").is_object()) return wrong_type("options", "an object");
    return arguments.at("options");
}

}  // namespace

Result<SaveDialogOptions> save_dialog_options_from(const json& arguments) {
    auto options = options_object(arguments);
    if (!options) return options.error();
    auto title = optional_text(options.value(), "title");
    if (!title) return title.error();
    auto default_path = optional_text(options.value(), "defaultPath");
    if (!default_path) return default_path.error();
    auto filters = filters_from(options.value());
    if (!filters) return filters.error();
    return SaveDialogOptions{title.value(), default_path.value(), filters.value()};
}

// A page that sends {"directory": true} as its options gets Folders with Single, since an absent
// "multiple" reads as false.
Result<OpenDialogOptions> open_dialog_options_from(const json& arguments) {
    auto options = options_object(arguments);
    if (!options) return options.error();
    auto title = optional_text(options.value(), "title");
    if (!title) return title.error();
    auto default_path = optional_text(options.value(), "defaultPath");
    if (!default_path) return default_path.error();
    auto filters = filters_from(options.value());
    if (!filters) return filters.error();
    auto multiple = flag(options.value(), "multiple");
    if (!multiple) return multiple.error();
    auto directory = flag(options.value(), "directory");
    if (!directory) return directory.error();
    return OpenDialogOptions{title.value(), default_path.value(), filters.value(),
                             directory.value() ? OpenTarget::Folders : OpenTarget::Files,
                             multiple.value() ? Selection::Multiple : Selection::Single};
}

// Cuts the text before the first character past the limit, so a multi-byte UTF-8 character is
// never split. With a limit of 3, "abcde" reaches the letter d with a count of 3 and becomes
// "abc...", while "abc" ends before that test succeeds and stays whole.
std::string shown_text(std::string text) {
    std::size_t characters = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // A character starts at every byte that is not a continuation byte (10xxxxxx).
        if ((static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) continue;
        if (characters++ == shown_text_limit) {
            text.resize(index);
            return text + "...";
        }
    }
    return text;
}

Result<MessageDialogOptions> message_dialog_options_from(const json& arguments) {
    if (!arguments.is_object()) return wrong_type("arguments", "an object");
    // Unlike the optional fields, a null message is refused, since null is not a text.
    if (!arguments.contains("message") || !arguments.at("message").is_string()) return wrong_type("message", "a text");
    auto title = optional_text(arguments, "title");
    if (!title) return title.error();
    auto kind_name = optional_text(arguments, "kind");
    if (!kind_name) return kind_name.error();

    MessageKind kind = MessageKind::Info;
    // An absent kind reads as "info", but an unknown name is an error rather than a fallback.
    const std::string name = kind_name.value().value_or("info");
    if (name == "warning") {
        kind = MessageKind::Warning;
    } else if (name == "error") {
        kind = MessageKind::Error;
    } else if (name != "info") {
        return wrong_type("kind", "\"info\", \"warning\" or \"error\"");
    }
    std::optional<std::string> shown_title = title.value();
    if (shown_title) shown_title = shown_text(std::move(*shown_title));
    return MessageDialogOptions{shown_text(arguments.at("message").get<std::string>()), std::move(shown_title), kind};
}

}  // namespace paldrix
