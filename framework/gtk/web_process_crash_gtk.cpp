#include "framework/gtk/web_process_crash_gtk.hpp"

#include <cstdio>

namespace paldrix {
namespace {

const char* reason_text(WebKitWebProcessTerminationReason reason) {
    return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
}

// Closing the window the way its close button does ends the application normally. It waits for the
// main loop, because the window's records go with it.
gboolean close_window(gpointer window) {
    gtk_window_close(GTK_WINDOW(window));
    return G_SOURCE_REMOVE;
}

void on_way_out_answered(GtkDialog* dialog, gint, gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
    g_idle_add_full(G_PRIORITY_DEFAULT, close_window, g_object_ref(window), g_object_unref);
}

}  // namespace

WebProcessCrashRecovery::WebProcessCrashRecovery(std::string label, WebKitWebView* view, GtkWindow* window)
    : label_(std::move(label)), window_(window) {
    terminated_ = SignalConnection(view, g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this));
}

void WebProcessCrashRecovery::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<WebProcessCrashRecovery*>(data);
    // The program itself ended it: nothing went wrong.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->told_) return;
    const auto now = std::chrono::steady_clock::now();
    if (self->last_reload_ && now - *self->last_reload_ < repeat_window) {
        std::fprintf(stderr, "[Page] The web process of window `%s` %s again within %lld seconds; the page is not loaded again\n",
                     self->label_.c_str(), reason_text(reason), static_cast<long long>(repeat_window.count()));
        self->show_way_out();
        return;
    }
    std::fprintf(stderr, "[Page] The web process of window `%s` %s; loading the page again\n", self->label_.c_str(), reason_text(reason));
    self->last_reload_ = now;
    webkit_web_view_reload(view);
}

void WebProcessCrashRecovery::show_way_out() {
    told_ = true;
    GtkWidget* dialog = gtk_message_dialog_new(window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "页面无法继续运行");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "显示页面的进程接连停止了运行。请退出 Paldrix，然后重新打开。");
    gtk_window_set_title(GTK_WINDOW(dialog), "页面无法继续运行");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "退出", GTK_RESPONSE_CLOSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    // Any answer, the dialog's own close button included, quits: there is nothing else to do.
    g_signal_connect(dialog, "response", G_CALLBACK(on_way_out_answered), window_);
    gtk_widget_show_all(dialog);
}

}  // namespace paldrix
