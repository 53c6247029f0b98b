/*
 * Registers the page's five dialog commands and carries each call from its JSON arguments to a
 * native dialog and back. Each handler runs on the main loop, works out the calling window, reads
 * the options and rejects the call on bad arguments before a dialog is made. Otherwise it starts
 * the dialog and returns at once; the completion it leaves behind holds a copy of the responder
 * and answers the page later. The handlers share one Dialogs object, which holds the open dialogs.
 */
#include "plugins/dialog/dialog_plugin.hpp"

#include "framework/app_manager.hpp"
#include "framework/page_scripts.hpp"
#include "framework/webview_handle.hpp"
#include "framework/window_system.hpp"
#include "plugins/common/plugin_arguments.h"
#include "plugins/dialog/dialog_arguments.h"
#include "plugins/dialog/dialogs.h"

namespace paldrix {
namespace {

using DialogCommand = void (*)(Dialogs&, ParentWindow, Invocation&&);

// The window that made the call, so that the dialog stays above it and blocks it while open.
ParentWindow parent_of(const Invocation& call) {
    // A call without a webview, or one whose window can no longer be found, gets a null parent,
    // and its dialog opens without one.
    if (!call.webview) return {};
    WindowControl* window = call.application.runtime().window(call.webview->window_label());
    return ParentWindow{window ? window->native_window() : nullptr};
}

// Dialogs are native widgets: they are made, and answer, on the main thread.
CommandHandler with_dialogs(std::shared_ptr<Dialogs> dialogs, DialogCommand show) {
    return on_main_loop([dialogs, show](Invocation&& call) {
        // The parent must be read first, because the next line gives the call away.
        const ParentWindow parent = parent_of(call);
        show(*dialogs, parent, std::move(call));
    });
}

Dialogs::AnswerCompletion answer_with(Responder responder) {
    return [responder](Result<bool> answer) {
        if (!answer) return responder.reject(answer.error().message);
        responder.resolve(answer.value());
    };
}

void save(Dialogs& dialogs, ParentWindow parent, Invocation&& call) {
    Result<SaveDialogOptions> options = save_dialog_options_from(named_arguments(call));
    if (!options) return call.responder.reject(options.error().message);
    dialogs.save(options.value(), parent, [responder = call.responder](Result<std::optional<std::string>> chosen) {
        if (!chosen) return responder.reject(chosen.error().message);
        // Cancelling is an ordinary answer: the page receives null, not a rejection.
        if (!chosen.value()) return responder.resolve(nullptr);
        responder.resolve(*chosen.value());
    });
}

void open(Dialogs& dialogs, ParentWindow parent, Invocation&& call) {
    Result<OpenDialogOptions> options = open_dialog_options_from(named_arguments(call));
    if (!options) return call.responder.reject(options.error().message);
    // Copied out now because `options` is gone by the time the user answers.
    const bool multiple = options.value().selection == Selection::Multiple;
    dialogs.open(options.value(), parent,
                 [responder = call.responder, multiple](Result<std::optional<std::vector<std::string>>> chosen) {
                     if (!chosen) return responder.reject(chosen.error().message);
                     // An empty list counts as a cancel; this also keeps front() below from being
                     // called on an empty vector.
                     if (!chosen.value() || chosen.value()->empty()) return responder.resolve(nullptr);
                     // One path for a single choice, the list when several may be chosen.
                     if (multiple) return responder.resolve(*chosen.value());
                     responder.resolve(chosen.value()->front());
                 });
}

using MessageDialog = void (Dialogs::*)(const MessageDialogOptions&, ParentWindow, Dialogs::AnswerCompletion);

// The dialog is a template argument, so that each instance is a plain function that fits the
// DialogCommand pointer.
template <MessageDialog show>
void message_box(Dialogs& dialogs, ParentWindow parent, Invocation&& call) {
    Result<MessageDialogOptions> options = message_dialog_options_from(named_arguments(call));
    if (!options) return call.responder.reject(options.error().message);
    (dialogs.*show)(options.value(), parent, answer_with(call.responder));
}

}  // namespace

PluginBuilder dialog_plugin(std::shared_ptr<FileSystemScope> scope) {
    // Each handler holds a reference to this object, which keeps it alive after this function
    // returns.
    auto dialogs = std::make_shared<Dialogs>(std::move(scope));
    PluginBuilder builder("dialog");
    builder.page_script(std::string(embedded_page_script("dialog.js")))
        .command("save", with_dialogs(dialogs, save))
        .command("open", with_dialogs(dialogs, open))
        .command("message", with_dialogs(dialogs, message_box<&Dialogs::message>))
        .command("ask", with_dialogs(dialogs, message_box<&Dialogs::ask>))
        .command("confirm", with_dialogs(dialogs, message_box<&Dialogs::confirm>));
    return builder;
}

}  // namespace paldrix
