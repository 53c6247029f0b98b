// A bare WebKitGTK window showing a one-line page, with the web view's defaults: the yardstick that the
// start-up benchmark (startup.ts) measures the program against. Built with the tests, never shipped.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main() {
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare web view");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* web_view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), web_view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(web_view), "<p>A bare web view.</p>", nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
