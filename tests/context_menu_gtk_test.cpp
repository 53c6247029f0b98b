// Runs under a private Xvfb server (tools/test-support/with-xvfb.sh): the web view's menus and downloads
// are real WebKit objects.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "framework/gtk/context_menu_gtk.hpp"
#include "tools/test-support/desktop_plugins_main_loop.h"

namespace paldrix {
namespace {

namespace fs = std::filesystem;
using testing::run_main_loop_until;

// Every stock action up to the newest this library knows, in the order of its enum.
std::vector<WebKitContextMenuAction> every_stock_action() {
    // The bounds leave out NO_ACTION, which comes before OPEN_LINK in the enum and marks
    // separators, and CUSTOM, which comes after the stock range. The cast is needed because a C++
    // enum has no increment of its own.
    std::vector<WebKitContextMenuAction> actions;
    for (int action = WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK; action <= WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT; ++action) {
        actions.push_back(static_cast<WebKitContextMenuAction>(action));
    }
    return actions;
}

// Builds a menu whose items stand in the order given. The items come as floating references that
// the append call takes over, so they are not released here. An action passed as NO_ACTION would
// not become a separator, so menus with separators are built by hand.
WebKitContextMenu* menu_of(const std::vector<WebKitContextMenuAction>& actions) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (WebKitContextMenuAction action : actions) {
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    }
    return menu;
}

// The menu as stock actions, separators as NO_ACTION.
std::vector<WebKitContextMenuAction> actions_in(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuAction> actions;
    // The list belongs to the menu and must not be freed. Only the top level is walked: an item
    // with a submenu counts as its own action, and the submenu has to be read separately.
    for (GList* link = webkit_context_menu_get_items(menu); link; link = link->next) {
        actions.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(link->data)));
    }
    return actions;
}

class ContextMenuTest : public ::testing::Test {
protected:
    // Unlike gtk_init, gtk_init_check reports a missing display instead of ending the process, so
    // the suite can fail with a readable message. It runs once, before the first test creates a
    // WebKit object.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X11 display"; }
};

TEST_F(ContextMenuTest, KeepsCopyingSelectingAndTextFieldActionsOnly) {
    WebKitContextMenu* menu = menu_of(every_stock_action());
    EXPECT_TRUE(keep_offered_items(menu));
    // The comparison covers order as well as membership. The menu was filled in enum order, so
    // equality also shows that the filter removes items without moving the ones it keeps.
    EXPECT_EQ(actions_in(menu), (std::vector<WebKitContextMenuAction>{
                                    WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                                    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
                                    WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                    WEBKIT_CONTEXT_MENU_ACTION_CUT,
                                    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                                    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
                                    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
                                    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
                                    WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
                                    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
                                    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
                                    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
                                    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
                                    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
                                    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
                                    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
                                }));
    g_object_unref(menu);
}

TEST_F(ContextMenuTest, ALinksMenuLosesOpenDownloadAndHistoryAndItsSeparatorsStayBetweenItems) {
    // The shape of the menu on a link in an answer: open, open in a new window, download, copy the
    // address; then back, forward, reload; then inspect.
    WebKitContextMenu* menu = webkit_context_menu_new();
    // NO_ACTION stands for a separator in this list, and the loop body turns it into a real
    // separator item. Four go in, each of them next to at least one item that will be removed.
    for (WebKitContextMenuAction action : {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                                           WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                                           WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                                           WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                                           WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                                           WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                                           WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}) {
        webkit_context_menu_append(menu, action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION ? webkit_context_menu_item_new_separator()
                                                                                         : webkit_context_menu_item_new_from_stock_action(action));
    }
    // Traced through: the first three items go, so the first separator would lead the menu and
    // goes too. Removing back, forward and reload leaves two separators side by side, which become
    // one. Inspect goes, so the last separator would trail and is dropped. One of the four
    // remains.
    EXPECT_TRUE(keep_offered_items(menu));
    EXPECT_EQ(actions_in(menu), (std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                                                                       WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                                                                       WEBKIT_CONTEXT_MENU_ACTION_COPY}));
    g_object_unref(menu);
}

TEST_F(ContextMenuTest, SubmenusAreFilteredAndDropWhenNothingIsLeft) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    // Input methods and Unicode are both kept when they have no submenu, as the first test shows.
    // The loss of this item can therefore only come from its submenu being emptied.
    WebKitContextMenuItem* emptied = webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS);
    webkit_context_menu_item_set_submenu(emptied, menu_of({WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD}));
    WebKitContextMenuItem* kept = webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_UNICODE);
    // One of the two entries survives here, so the parent item has to stay, with a submenu holding
    // paste alone.
    webkit_context_menu_item_set_submenu(kept, menu_of({WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_PASTE}));
    webkit_context_menu_append(menu, emptied);
    webkit_context_menu_append(menu, kept);

    EXPECT_TRUE(keep_offered_items(menu));
    // This must be fatal: the next check reads the submenu of the first item, which makes sense
    // only if that item is the Unicode one.
    ASSERT_EQ(actions_in(menu), std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_UNICODE});
    EXPECT_EQ(actions_in(webkit_context_menu_item_get_submenu(webkit_context_menu_first(menu))),
              std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_PASTE});
    g_object_unref(menu);
}

TEST_F(ContextMenuTest, AWebViewShowsNoMenuWhenNothingIsOffered) {
    // A new widget has a floating reference and no container here to claim it. Sinking it gives
    // the test a reference of its own, released at the end.
    GtkWidget* view = g_object_ref_sink(webkit_web_view_new());
    SignalConnection filter = filter_context_menus(WEBKIT_WEB_VIEW(view));
    // One connection serves both rounds, so the second also shows that a suppressed menu does not
    // affect the next one.
    for (const bool offered : {false, true}) {
        WebKitContextMenu* menu = menu_of(offered ? std::vector{WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_COPY}
                                                  : std::vector{WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
                                                                WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT});
        // The signal's signature includes an event, so a blank button press is enough to fill the
        // argument. No pointer input is simulated.
        GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
        gboolean stopped = FALSE;
        // Emitting the signal directly runs the connected filter at once, without a page or a main
        // loop. The null is the hit test result, and the last argument receives the handler's
        // return value.
        g_signal_emit_by_name(view, "context-menu", menu, event, nullptr, &stopped);
        // TRUE tells WebKit that the signal was handled and no menu should appear. FALSE lets it
        // show what is left, here copy without reload.
        EXPECT_EQ(stopped, offered ? FALSE : TRUE);
        EXPECT_EQ(actions_in(menu), offered ? std::vector{WEBKIT_CONTEXT_MENU_ACTION_COPY} : std::vector<WebKitContextMenuAction>{});
        gdk_event_free(event);
        g_object_unref(menu);
    }
    // Disconnected while the view still exists, since the handler is attached to it.
    filter.disconnect();
    g_object_unref(view);
}

TEST_F(ContextMenuTest, ADownloadTheWebViewStartsIsCancelledAndWritesNothing) {
    const fs::path folder = fs::path(g_get_home_dir()) / "download-test";
    fs::create_directories(folder);
    const fs::path source = folder / "answer.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the download can read it.
    std::ofstream(source) << "a file the page links to";

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    SignalConnection refusal = refuse_downloads(context);
    // The context can only be set while a view is being constructed, so the view is made with
    // g_object_new. It must be the context that refuse_downloads was given, or the refusal would
    // not apply to it.
    GtkWidget* view = g_object_ref_sink(GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr)));
    // Where the download would go if it went on: the test's own folder.
    g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
                         const std::string target = "file://" + (*static_cast<fs::path*>(data) / "saved.txt").string();
                         webkit_download_set_destination(download, target.c_str());
                     }),
                     const_cast<fs::path*>(&folder));

    GCharPtr uri(g_filename_to_uri(source.c_str(), nullptr, nullptr));
    // The caller owns the returned download, which keeps it valid for the signal connections below
    // and is why it is released at the end.
    WebKitDownload* download = webkit_web_view_download_uri(WEBKIT_WEB_VIEW(view), uri.get());
    struct Outcome {
        bool finished = false;
        bool cancelled = false;
    } outcome;
    // Only WebKit's own cancellation error counts. If the download failed for another reason, such
    // as an unreadable source, the flag would stay false and the test would fail.
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) {
                         static_cast<Outcome*>(data)->cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
                     }),
                     &outcome);
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) { static_cast<Outcome*>(data)->finished = true; }),
                     &outcome);

    // WebKit emits "finished" after "failed" as well as after success, so this one wait covers
    // both outcomes, and the cancelled flag is settled by the time it ends.
    ASSERT_TRUE(run_main_loop_until([&] { return outcome.finished; }));
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(fs::exists(folder / "saved.txt"));

    // The handlers hold the address of a local variable, so they are removed before it goes out of
    // scope, in case the download outlives this reference.
    g_signal_handlers_disconnect_by_data(download, &outcome);
    g_object_unref(download);
    refusal.disconnect();
    g_object_unref(view);
    g_object_unref(context);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace paldrix
