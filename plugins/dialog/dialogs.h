#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/result.hpp"
#include "plugins/fs/file_system_scope.h"

namespace paldrix {

struct FileFilter {
    std::string name;                     // e.g. "Markdown files"
    std::vector<std::string> extensions;  // without the dot; "*" for every file
};

struct SaveDialogOptions {
    std::optional<std::string> title;
    std::optional<std::string> default_path;  // a file name, a folder, or a folder and a name
    std::vector<FileFilter> filters;
};

enum class OpenTarget { Files, Folders };
enum class Selection { Single, Multiple };

struct OpenDialogOptions {
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
    OpenTarget target = OpenTarget::Files;
    Selection selection = Selection::Single;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
    std::string message;
    std::optional<std::string> title;
    MessageKind kind = MessageKind::Info;
};

// The window a dialog belongs to (it stays above it and blocks it while open). On this platform a
// GtkWindow*; kept opaque so that GTK stays out of this header. Null for no parent.
struct ParentWindow {
    void* native = nullptr;
};

// The dialog plug-in's work: the platform's native file and message dialogs. Every dialog is
// shown without blocking the main loop and answers once, through its completion, when the user
// closes it. A file chosen in the save dialog becomes writable in the file-system scope.
// Main thread only. Destroying the object closes the dialogs still open; their completions are
// then never called.
class Dialogs {
public:
    explicit Dialogs(std::shared_ptr<FileSystemScope> scope);
    ~Dialogs();
    Dialogs(const Dialogs&) = delete;
    Dialogs& operator=(const Dialogs&) = delete;

    using PathCompletion = std::function<void(Result<std::optional<std::string>>)>;
    using PathsCompletion = std::function<void(Result<std::optional<std::vector<std::string>>>)>;
    using AnswerCompletion = std::function<void(Result<bool>)>;

    // Answers the chosen path, or nothing when the user cancels.
    void save(const SaveDialogOptions& options, ParentWindow parent, PathCompletion done);
    // Answers the chosen paths (one unless Selection::Multiple), or nothing when cancelled.
    void open(const OpenDialogOptions& options, ParentWindow parent, PathsCompletion done);
    // A message with one button; answers true once it is closed.
    void message(const MessageDialogOptions& options, ParentWindow parent, AnswerCompletion done);
    // A question with "Yes" and "No"; answers true for "Yes".
    void ask(const MessageDialogOptions& options, ParentWindow parent, AnswerCompletion done);
    // A question with "OK" and "Cancel"; answers true for "OK".
    void confirm(const MessageDialogOptions& options, ParentWindow parent, AnswerCompletion done);

    // One dialog on screen, waiting for its answer. Opaque outside the implementation.
    class Pending;

private:
    friend class Pending;
    void finish(Pending* pending);

    std::shared_ptr<FileSystemScope> scope_;
    std::vector<std::unique_ptr<Pending>> pending_;
};

}  // namespace paldrix
