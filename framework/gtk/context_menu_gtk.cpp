/*
 * Trims WebKit's context menus to the permitted entries and cancels downloads, each from a signal
 * handler. Filtering goes depth first: keep_offered_items removes what is_kept refuses, and
 * is_kept calls back into it for a submenu. The result travels upwards, so an emptied submenu
 * takes its parent item with it and an emptied top menu is not shown.
 */
#include "framework/gtk/context_menu_gtk.hpp"

#include <vector>

namespace paldrix {
namespace {

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

// Callers remove items while they walk the menu, which would invalidate the links of the menu's
// own list, so they walk this copy. The pointers are borrowed from the menu.
std::vector<WebKitContextMenuItem*> items_of(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> items;
    for (GList* link = webkit_context_menu_get_items(menu); link; link = link->next) {
        items.push_back(WEBKIT_CONTEXT_MENU_ITEM(link->data));
    }
    return items;
}

// Not a pure test: asking about an item with a submenu also filters that submenu. Separators are
// let through first, as their action is not on the offered list; an item whose own action is not
// offered goes with its whole submenu, unexamined.
bool is_kept(WebKitContextMenuItem* item) {
    if (is_separator(item)) return true;
    if (!is_offered_in_context_menu(webkit_context_menu_item_get_stock_action(item))) return false;
    WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item);
    return !submenu || keep_offered_items(submenu);
}

// Separators only between kept items, never two in a row.
void drop_stray_separators(WebKitContextMenu* menu) {
    // True when the last thing kept was an item, so one separator may follow. Separator, Copy,
    // separator, separator, Paste, separator loses its first and fourth entries in the loop and
    // its last one below, leaving Copy, separator, Paste.
    bool after_item = false;
    for (WebKitContextMenuItem* item : items_of(menu)) {
        if (!is_separator(item)) {
            after_item = true;
        } else if (after_item) {
            after_item = false;
        } else {
            webkit_context_menu_remove(menu, item);
        }
    }
    // The loop cannot know that no item follows, so it may leave a single separator at the end.
    WebKitContextMenuItem* last = webkit_context_menu_last(menu);
    if (last && is_separator(last)) webkit_context_menu_remove(menu, last);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // True stops the web view from showing a menu that has nothing left in it.
    return keep_offered_items(menu) ? FALSE : TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

}  // namespace

bool is_offered_in_context_menu(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
            return true;
        // Whatever is not listed is refused, including custom items and actions that a newer
        // WebKit may add.
        default:
            return false;
    }
}

bool keep_offered_items(WebKitContextMenu* menu) {
    for (WebKitContextMenuItem* item : items_of(menu)) {
        if (!is_kept(item)) webkit_context_menu_remove(menu, item);
    }
    // Must come after the removals, which can leave separators side by side or at an end. It also
    // empties a menu of nothing but separators, so the count below is then zero.
    drop_stray_separators(menu);
    return webkit_context_menu_get_n_items(menu) > 0;
}

SignalConnection filter_context_menus(WebKitWebView* view) {
    return SignalConnection(view, g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr));
}

SignalConnection refuse_downloads(WebKitWebContext* context) {
    return SignalConnection(context, g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr));
}

}  // namespace paldrix
