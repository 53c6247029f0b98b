// Runs under a private Xvfb server (tools/test-support/with-xvfb.sh) with no desktop portal, so the
// native chooser is GTK's own dialog; the user's answers are typed with xdotool.

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/dialog/dialogs.h"
#include "plugins/fs/write_text_file.h"
#include "tools/test-support/desktop_plugins_main_loop.h"

namespace paldrix {
namespace {

namespace fs = std::filesystem;
using testing::run_main_loop_until;

// Starts xdotool without waiting for it: the dialog it types into needs the main loop running.
void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error))
        << (error ? error->message : "");
}

// Mapped for the X server, not only for GTK: focusing a window that is not viewable yet fails.
bool is_viewable(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window || !gtk_widget_get_mapped(widget)) return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &attributes) &&
           attributes.map_state == IsViewable;
}

// The X window id of the toplevel with this title, once it is on screen.
std::string wait_for_window(const std::string& title) {
    std::string window_id;
    run_main_loop_until([&] {
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
            GtkWindow* window = GTK_WINDOW(item->data);
            const char* window_title = gtk_window_get_title(window);
            if (window_title && title == window_title && is_viewable(GTK_WIDGET(window))) {
                window_id = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))));
            }
        }
        g_list_free(toplevels);
        return !window_id.empty();
    });
    return window_id;
}

// What the save dialog's name field holds.
std::string current_name_of(const std::string& title) {
    std::string name;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        const char* window_title = gtk_window_get_title(GTK_WINDOW(item->data));
        if (!GTK_IS_FILE_CHOOSER(item->data) || !window_title || title != window_title) continue;
        gchar* current = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(item->data));
        if (current) name = current;
        g_free(current);
    }
    g_list_free(toplevels);
    return name;
}

std::string contents_of(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}

class DialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X11 display"; }

    void SetUp() override {
        char pattern[] = "/tmp/paldrix-dialog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Focuses the dialog (there is no window manager to do it) and types into it.
    void type_into(const std::string& title, std::vector<std::string> keystrokes) {
        const std::string window_id = wait_for_window(title);
        ASSERT_FALSE(window_id.empty()) << "the dialog \"" << title << "\" did not appear";
        std::vector<std::string> arguments = {"windowfocus", "--sync", window_id};
        arguments.insert(arguments.end(), keystrokes.begin(), keystrokes.end());
        xdotool(arguments);
    }

    fs::path folder;
    std::shared_ptr<FileSystemScope> scope = std::make_shared<FileSystemScope>();
    Dialogs dialogs{scope};
    FileSystem files{scope};
};

TEST_F(DialogsTest, ThePathTypedIntoTheSaveDialogIsAnsweredAndBecomesWritable) {
    // ASCII only: xdotool types other characters through a borrowed key code that it remaps for
    // each one, which a busy receiver may read after the next remapping.
    const fs::path chosen = folder / "chat export (1).md";
    std::optional<Result<std::optional<std::string>>> answer;
    dialogs.save({"Export conversation", (folder / "draft.md").string(), {{"Markdown files", {"md"}}}}, {},
                 [&](auto result) { answer.emplace(std::move(result)); });

    type_into("Export conversation", {"key", "ctrl+a", "type", "--delay", "15", chosen.string()});
    // Enter goes once the whole path is in the name field ("type" would take it as more text).
    ASSERT_TRUE(run_main_loop_until([&] { return current_name_of("Export conversation") == chosen.string(); }))
        << "the name field holds \"" << current_name_of("Export conversation") << "\"";
    xdotool({"key", "Return"});
    ASSERT_TRUE(run_main_loop_until([&] { return answer.has_value(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(*answer) << answer->error().message;
    ASSERT_TRUE(answer->value().has_value());
    EXPECT_EQ(*answer->value(), chosen.string());

    const std::string text = "# 导出\n\nbody\n";
    gchar* encoded = g_uri_escape_string(chosen.c_str(), nullptr, TRUE);
    const std::string header(encoded);
    g_free(encoded);
    const auto written = files.write_text_file({text, header, "{}"});
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(contents_of(chosen), text);

    const auto elsewhere = files.write_text_file({text, (folder / "draft.md").string(), "{}"});
    ASSERT_FALSE(elsewhere);
    EXPECT_FALSE(fs::exists(folder / "draft.md"));
}

TEST_F(DialogsTest, ACancelledSaveDialogAnswersNothingAndAdmitsNoPath) {
    std::optional<Result<std::optional<std::string>>> answer;
    dialogs.save({"Export everything", (folder / "all.md").string(), {}}, {}, [&](auto result) { answer.emplace(std::move(result)); });
    type_into("Export everything", {"key", "Escape"});
    ASSERT_TRUE(run_main_loop_until([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    EXPECT_FALSE(answer->value().has_value());
    EXPECT_FALSE(scope->allows((folder / "all.md").string()));
}

TEST_F(DialogsTest, ConfirmAnswersTrueForEnterAndFalseForEscape) {
    for (const auto& [key, expected] : {std::pair{"Return", true}, std::pair{"Escape", false}}) {
        SCOPED_TRACE(key);
        std::optional<Result<bool>> answer;
        dialogs.confirm({"Delete this conversation?", "Paldrix", MessageKind::Warning}, {},
                        [&](auto result) { answer.emplace(std::move(result)); });
        type_into("Paldrix", {"key", key});
        ASSERT_TRUE(run_main_loop_until([&] { return answer.has_value(); }));
        ASSERT_TRUE(*answer);
        EXPECT_EQ(answer->value(), expected);
    }
}

TEST_F(DialogsTest, DestroyingTheDialogsClosesThemWithoutAnswering) {
    bool answered = false;
    {
        Dialogs short_lived{scope};
        short_lived.message({"Saved.", "Notice", MessageKind::Info}, {}, [&](auto) { answered = true; });
        ASSERT_FALSE(wait_for_window("Notice").empty());
    }
    run_main_loop_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(answered);
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
        EXPECT_FALSE(title && std::string(title) == "Notice" && gtk_widget_get_mapped(GTK_WIDGET(item->data)));
    }
    g_list_free(toplevels);
}

}  // namespace
}  // namespace paldrix
