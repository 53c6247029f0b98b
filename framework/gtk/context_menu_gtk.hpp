#pragma once

#include <webkit2/webkit2.h>

#include "framework/gobject_ptr.hpp"

namespace paldrix {

// The web view's own context menu is kept to what a chat client offers: copying, selecting, and editing
// text in a field, with spelling suggestions where a dictionary is installed. Opening or downloading what
// a link, an image or a medium points at, moving through history, reloading and inspecting are left out:
// a download from the menu would save a file the page never asked for, without a dialog.
bool is_offered_in_context_menu(WebKitContextMenuAction action);

// Removes every item that is not offered, in submenus too, with the separators left at either end or
// doubled. Answers whether anything is left to show.
bool keep_offered_items(WebKitContextMenu* menu);

// Filters every context menu of the web view before it is shown; an empty one is not shown at all.
SignalConnection filter_context_menus(WebKitWebView* view);

// Cancels every download as it starts. The page saves files only through the save dialog and the
// file-system commands, so a download can only come from the web view itself (a link's download
// attribute, a response the web view cannot show) and would land in a folder without asking.
SignalConnection refuse_downloads(WebKitWebContext* context);

}  // namespace paldrix
