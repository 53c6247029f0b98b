// The dialogs on GTK 3: GtkFileChooserNative for files (the desktop portal where there is one,
// GTK's own chooser otherwise) and GtkMessageDialog for messages and questions.

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "framework/gobject_ptr.hpp"
#include "plugins/dialog/dialogs.h"

namespace paldrix {

// Owns one open dialog and the connection of its "response" signal. On a response the handler
// reads the answer from the dialog while it still exists and returns the completion call; the
// dialog is then destroyed, and only then does the completion run, since it may open the next
// dialog or destroy the owner.
class Dialogs::Pending {
public:
    using Completion = std::function<void()>;
    using ResponseHandler = std::function<Completion(int response)>;

    // The signal carries `this` as its data, so a Pending must keep its address while connected.
    // That is why it is not copyable and lives behind a unique_ptr: when the owner's vector grows
    // or shrinks, only the pointers move.
    Pending(Dialogs& owner, GObjectPtr<GObject> dialog, ResponseHandler on_response)
        : owner_(owner), dialog_(std::move(dialog)), on_response_(std::move(on_response)) {
        response_ = SignalConnection(dialog_.get(), g_signal_connect(dialog_.get(), "response", G_CALLBACK(&Pending::on_signal), this));
    }

    ~Pending() {
        // Disconnected first, so that nothing emitted while the dialog is destroyed can call
        // on_signal with an object that is going away.
        response_.disconnect();
        // GtkFileChooserNative is not a widget and has its own destroy call. Dropping the
        // reference alone would not do for either kind, since GTK may still hold the dialog.
        if (GTK_IS_NATIVE_DIALOG(dialog_.get())) {
            gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_.get()));
        } else {
            gtk_widget_destroy(GTK_WIDGET(dialog_.get()));
        }
    }

    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    GObject* dialog() const { return dialog_.get(); }

private:
    static void on_signal(GObject*, int response, gpointer data) {
        auto* self = static_cast<Pending*>(data);
        try {
            // finish() deletes `self`, and with it on_response_ and the dialog. The completion is
            // therefore a local that carries its own copies of the callback and the answer, and
            // nothing after finish() may touch `self`.
            const Completion complete = self->on_response_(response);
            self->owner_.finish(self);
            complete();
        } catch (...) {
            // No exception may unwind through GTK's signal emission.
            g_critical("A dialog completion threw an exception");
        }
    }

    Dialogs& owner_;
    GObjectPtr<GObject> dialog_;
    // For file dialogs this closure keeps a plain pointer to the chooser, which is valid because
    // dialog_ holds its reference for as long as the closure exists.
    ResponseHandler on_response_;
    SignalConnection response_;
};

namespace {

GtkWindow* gtk_parent(ParentWindow parent) { return parent.native ? GTK_WINDOW(parent.native) : nullptr; }

// Ownership of the chooser's answer: a path string from GTK, freed with g_free.
std::string take_path(gchar* path) {
    // GTK gives null when the choice has no local path; it becomes an empty string, which save()
    // reports as an error.
    GCharPtr owned(path);
    return owned ? std::string(owned.get()) : std::string();
}

// Takes over the whole list: take_path frees each string and g_slist_free only the nodes. A null
// list gives an empty vector.
std::vector<std::string> take_paths(GSList* paths) {
    std::vector<std::string> result;
    for (GSList* item = paths; item; item = item->next) result.push_back(take_path(static_cast<gchar*>(item->data)));
    g_slist_free(paths);
    return result;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();  // floating; the chooser takes it
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions) {
            // "md" becomes the pattern "*.md", while "*" stays as it is, since "*.*" would miss
            // names without a dot. The temporary string lives until the call returns, so its
            // c_str() is valid during it.
            gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : ("*." + extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

bool is_folder(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

// The save dialog opens in the default path's folder with its file name filled in.
void apply_default_save_path(GtkFileChooser* chooser, const std::string& path) {
    // An existing folder only sets where the dialog opens; no file name is filled in.
    if (is_folder(path)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    const GCharPtr folder(g_path_get_dirname(path.c_str()));
    const GCharPtr name(g_path_get_basename(path.c_str()));
    // "/tmp/notes.md" splits into "/tmp" and "notes.md", and both are used. A bare "notes.md" has
    // the dirname ".", which is a folder too; without the absolute-path test the dialog would jump
    // to the process's working directory. When the folder is missing, the name is still filled in.
    if (g_path_is_absolute(path.c_str()) && is_folder(folder.get())) gtk_file_chooser_set_current_folder(chooser, folder.get());
    gtk_file_chooser_set_current_name(chooser, name.get());
}

// A folder is opened and an existing file is selected in its folder. A path that does not exist is
// ignored, and the dialog starts where GTK chooses.
void apply_default_open_path(GtkFileChooser* chooser, const std::string& path) {
    if (is_folder(path)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
}

GObjectPtr<GObject> new_chooser(GtkFileChooserAction action, const std::optional<std::string>& title, ParentWindow parent) {
    // The native chooser is not a widget: its reference is ours to adopt.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title ? title->c_str() : nullptr, gtk_parent(parent),
                                                                action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    return GObjectPtr<GObject>(G_OBJECT(chooser));
}

GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
        case MessageKind::Warning: return GTK_MESSAGE_WARNING;
        case MessageKind::Error: return GTK_MESSAGE_ERROR;
        case MessageKind::Info: break;
    }
    return GTK_MESSAGE_INFO;
}

}  // namespace

Dialogs::Dialogs(std::shared_ptr<FileSystemScope> scope) : scope_(std::move(scope)) {}

// Defined here, where Pending is a complete type: the vector of unique_ptr needs that to delete
// its items.
Dialogs::~Dialogs() = default;

// Erasing the item runs ~Pending, which closes the dialog, so the caller's pointer is dangling
// afterwards. A pointer that is not in the list is ignored.
void Dialogs::finish(Pending* pending) {
    const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const auto& item) { return item.get() == pending; });
    if (found != pending_.end()) pending_.erase(found);
}

void Dialogs::save(const SaveDialogOptions& options, ParentWindow parent, PathCompletion done) {
    auto dialog = new_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, options.title, parent);
    auto* chooser = GTK_FILE_CHOOSER(dialog.get());
    // GTK itself asks before an existing file is accepted, so an accepted path already includes
    // the user's consent to replace it.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, options.filters);
    if (options.default_path) apply_default_save_path(chooser, *options.default_path);

    // The chooser pointer stays valid after `dialog` is moved below, because the move hands over
    // the reference and not the object. The handler reads it before finish() destroys the dialog.
    auto on_response = [scope = scope_, chooser, done = std::move(done)](int response) -> Pending::Completion {
        // Three outcomes: a response other than accept leaves this empty optional, an admitted
        // file replaces it with its path, and a file that is not local or that the scope refuses
        // replaces it with an error.
        Result<std::optional<std::string>> answer = std::optional<std::string>();
        if (response == GTK_RESPONSE_ACCEPT) {
            const std::string path = take_path(gtk_file_chooser_get_filename(chooser));
            // The user chose this file to be written: from now on the file-system plug-in may.
            auto allowed = path.empty() ? Result<std::string>(Error{"The chosen file is not a local file."}) : scope->allow(path);
            // The page gets the path as GTK gave it, while the scope keeps the canonical form. The
            // two need not match, since a later write brings its path to canonical form before
            // asking the scope.
            answer = allowed ? Result<std::optional<std::string>>(std::optional<std::string>(path)) : allowed.error();
        }
        return [done, answer = std::move(answer)] { done(answer); };
    };
    // Stored before it is shown, so that a response finds the Pending in the list.
    auto& pending = pending_.emplace_back(std::make_unique<Pending>(*this, std::move(dialog), std::move(on_response)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog()));
}

void Dialogs::open(const OpenDialogOptions& options, ParentWindow parent, PathsCompletion done) {
    const auto action = options.target == OpenTarget::Folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    auto dialog = new_chooser(action, options.title, parent);
    auto* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_select_multiple(chooser, options.selection == Selection::Multiple);
    add_filters(chooser, options.filters);
    if (options.default_path) apply_default_open_path(chooser, *options.default_path);

    auto on_response = [chooser, done = std::move(done)](int response) -> Pending::Completion {
        std::optional<std::vector<std::string>> answer;
        // With any other response the optional stays empty, which tells the caller that the user
        // cancelled.
        if (response == GTK_RESPONSE_ACCEPT) answer = take_paths(gtk_file_chooser_get_filenames(chooser));
        return [done, answer = std::move(answer)] { done(answer); };
    };
    auto& pending = pending_.emplace_back(std::make_unique<Pending>(*this, std::move(dialog), std::move(on_response)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog()));
}

namespace {

enum class MessageButtons { Ok, YesNo, OkCancel };

GObjectPtr<GObject> new_message_dialog(const MessageDialogOptions& options, MessageButtons buttons, ParentWindow parent) {
    const GtkButtonsType gtk_buttons = buttons == MessageButtons::Ok      ? GTK_BUTTONS_OK
                                       : buttons == MessageButtons::YesNo ? GTK_BUTTONS_YES_NO
                                                                          : GTK_BUTTONS_OK_CANCEL;
    // The message is passed as an argument to "%s", so a percent sign in it, as in "50% done", is
    // shown and not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(gtk_parent(parent), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               message_type(options.kind), gtk_buttons, "%s", options.message.c_str());
    if (options.title) gtk_window_set_title(GTK_WINDOW(dialog), options.title->c_str());
    // Enter accepts, as in every other dialog of the desktop.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons == MessageButtons::YesNo ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
    // GTK owns toplevel windows; our reference keeps the object valid until we destroy it.
    return GObjectPtr<GObject>::ref(G_OBJECT(dialog));
}

}  // namespace

void Dialogs::message(const MessageDialogOptions& options, ParentWindow parent, AnswerCompletion done) {
    // Every response counts as closed, including Escape or the window's close button, so the
    // response code is ignored.
    auto on_response = [done = std::move(done)](int) -> Pending::Completion { return [done] { done(true); }; };
    auto& pending = pending_.emplace_back(
        std::make_unique<Pending>(*this, new_message_dialog(options, MessageButtons::Ok, parent), std::move(on_response)));
    gtk_widget_show_all(GTK_WIDGET(pending->dialog()));
}

void Dialogs::ask(const MessageDialogOptions& options, ParentWindow parent, AnswerCompletion done) {
    auto on_response = [done = std::move(done)](int response) -> Pending::Completion {
        // Only the "Yes" button gives true. Closing the dialog in another way sends a different
        // response code and so answers false, like "No".
        return [done, yes = response == GTK_RESPONSE_YES] { done(yes); };
    };
    auto& pending = pending_.emplace_back(
        std::make_unique<Pending>(*this, new_message_dialog(options, MessageButtons::YesNo, parent), std::move(on_response)));
    gtk_widget_show_all(GTK_WIDGET(pending->dialog()));
}

void Dialogs::confirm(const MessageDialogOptions& options, ParentWindow parent, AnswerCompletion done) {
    auto on_response = [done = std::move(done)](int response) -> Pending::Completion {
        // Compared with OK and not with Cancel, so that closing the window also answers false.
        return [done, ok = response == GTK_RESPONSE_OK] { done(ok); };
    };
    auto& pending = pending_.emplace_back(
        std::make_unique<Pending>(*this, new_message_dialog(options, MessageButtons::OkCancel, parent), std::move(on_response)));
    gtk_widget_show_all(GTK_WIDGET(pending->dialog()));
}

}  // namespace paldrix
