#include "FixtureWidgets.h"

#include "../fixture-app/FixtureReport.h"

#include <cstring>

namespace kavo::fixture {

QString nameOf(gpointer widget) { return QString::fromUtf8(gtk_widget_get_name(GTK_WIDGET(widget))); }

void say(const char* event, QStringList fields) { report(QString::fromLatin1(event), fields); }

QString signedInText(const QString& fullName) { return QStringLiteral("Signed in as %1").arg(fullName); }

void reportAdvance(GtkWidget* label, const QString& fullName)
{
    PangoLayout* layout = gtk_widget_create_pango_layout(label, signedInText(QString()).toUtf8().constData());
    int prefix = 0, name = 0;
    pango_layout_get_pixel_size(layout, &prefix, nullptr);
    pango_layout_set_text(layout, fullName.toUtf8().constData(), -1);
    pango_layout_get_pixel_size(layout, &name, nullptr);
    g_object_unref(layout);
    say("advance", {nameOf(label), QString::number(prefix), QString::number(name)});
}

GtkWidget* notesView()
{
    GtkWidget* notes = named(gtk_text_view_new(), "notes");
    QString text = QStringLiteral("First line\nSecond line");
    for (int line = 3; line <= 40; ++line)
        text += QStringLiteral("\nLine %1").arg(line);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(notes));
    gtk_text_buffer_set_text(buffer, text.toUtf8().constData(), -1);
    g_signal_connect(buffer, "changed", callback([](GtkTextBuffer* changed, gpointer) {
                         GtkTextIter start, end;
                         gtk_text_buffer_get_bounds(changed, &start, &end);
                         gchar* contents = gtk_text_buffer_get_text(changed, &start, &end, FALSE);
                         say("text", {QStringLiteral("notes"), QString::fromUtf8(contents)});
                         g_free(contents);
                     }),
                     nullptr);
    return notes;
}

GtkWidget* tasksTree()
{
    GtkTreeStore* store = gtk_tree_store_new(2, G_TYPE_BOOLEAN, G_TYPE_STRING);
    struct Task {
        const char* group;
        const char* task;
        bool done;
    };
    static const Task tasks[] = {
        {"Kitchen", "Buy milk", true},    {"Kitchen", "Clean oven", false},    {"Kitchen", "Fix tap", false},
        {"Garden", "Mow lawn", true},     {"Garden", "Water roses", false},    {"Garden", "Cut hedge", false},
        {"Garden", "Rake leaves", false}, {"Office", "File taxes", false},     {"Office", "Renew passport", true},
        {"Office", "Call bank", false},
    };
    GtkTreeIter parent;
    const char* group = nullptr;
    for (const Task& task : tasks) {
        if (!group || std::strcmp(group, task.group) != 0) {
            group = task.group;
            gtk_tree_store_insert_with_values(store, &parent, nullptr, -1, 0, FALSE, 1, group, -1);
        }
        GtkTreeIter child;
        gtk_tree_store_insert_with_values(store, &child, &parent, -1, 0, gboolean(task.done), 1, task.task, -1);
    }
    GtkWidget* tree = named(gtk_tree_view_new_with_model(GTK_TREE_MODEL(store)), "tasks");
    GtkCellRenderer* toggle = gtk_cell_renderer_toggle_new();
    g_signal_connect(toggle, "toggled", callback([](GtkCellRendererToggle*, gchar* path, gpointer data) {
                         auto* model = GTK_TREE_MODEL(data);
                         GtkTreeIter iter;
                         if (!gtk_tree_model_get_iter_from_string(model, &iter, path))
                             return;
                         gboolean done = FALSE;
                         gchar* task = nullptr;
                         gtk_tree_model_get(model, &iter, 0, &done, 1, &task, -1);
                         gtk_tree_store_set(GTK_TREE_STORE(model), &iter, 0, !done, -1);
                         say("toggled", {QStringLiteral("tasks"), done ? QStringLiteral("0") : QStringLiteral("1"),
                                         QString::fromUtf8(task)});
                         g_free(task);
                     }),
                     store);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree),
                                gtk_tree_view_column_new_with_attributes("Task", gtk_cell_renderer_text_new(), "text", 1, nullptr));
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree), gtk_tree_view_column_new_with_attributes("Done", toggle, "active", 0, nullptr));
    gtk_tree_view_expand_all(GTK_TREE_VIEW(tree));
    return tree;
}

GtkWidget* galleryContent()
{
    GtkWidget* content = named(gtk_fixed_new(), "galleryContent");
    gtk_widget_set_size_request(content, 1200, 900);
    gtk_fixed_put(GTK_FIXED(content), named(gtk_label_new("Top left corner"), "topLeft"), 10, 10);
    GtkWidget* far = named(gtk_button_new_with_label("Far button"), "far");
    g_signal_connect(far, "clicked", callback([](GtkButton* b, gpointer) { say("pressed", {nameOf(b)}); }), nullptr);
    gtk_fixed_put(GTK_FIXED(content), far, 1050, 840);
    return content;
}

void watchSpin(GtkWidget* spin)
{
    g_signal_connect(spin, "value-changed", callback([](GtkSpinButton* s, gpointer) {
                         say("value", {nameOf(s), QString::number(gtk_spin_button_get_value_as_int(s))});
                     }),
                     nullptr);
}

void watchRange(GtkWidget* range)
{
    g_signal_connect(range, "value-changed", callback([](GtkRange* r, gpointer) {
                         say("value", {nameOf(r), QString::number(int(gtk_range_get_value(r)))});
                     }),
                     nullptr);
}

void watchSwitch(GtkWidget* control)
{
    g_signal_connect(control, "notify::active", callback([](GObject* s, GParamSpec*, gpointer) {
                         say("toggled", {nameOf(s), gtk_switch_get_active(GTK_SWITCH(s)) ? QStringLiteral("1") : QStringLiteral("0")});
                     }),
                     nullptr);
}

void watchNotebook(GtkWidget* notebook)
{
    g_signal_connect(notebook, "switch-page", callback([](GtkNotebook* n, GtkWidget* page, guint index, gpointer) {
                         say("selected", {nameOf(n), QString::number(index), QString::fromUtf8(gtk_notebook_get_tab_label_text(n, page))});
                     }),
                     nullptr);
}

} // namespace kavo::fixture
