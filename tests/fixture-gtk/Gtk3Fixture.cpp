// The GTK 3 fixture: a window with the control kinds the Qt fixture holds, as GTK 3 has them,
// reporting its state changes on standard output in the Qt fixture's lines.
#include "../fixture-app/FixtureOptions.h"
#include "../fixture-app/FixtureReport.h"
#include "FixtureCommands.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

using namespace kavo::fixture;

namespace {

// A signal handler from a lambda without captures (G_CALLBACK, a macro, splits a lambda's commas).
template <typename Handler>
GCallback callback(Handler handler)
{
    return reinterpret_cast<GCallback>(+handler);
}

QString nameOf(gpointer widget) { return QString::fromUtf8(gtk_widget_get_name(GTK_WIDGET(widget))); }

void say(const char* event, QStringList fields) { report(QString::fromLatin1(event), fields); }

template <typename Widget>
Widget* named(Widget* widget, const char* name)
{
    gtk_widget_set_name(GTK_WIDGET(widget), name);
    return widget;
}

void accessibleName(gpointer widget, const char* name)
{
    atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(widget)), name);
}

void watchEntry(GtkWidget* entry)
{
    g_signal_connect(entry, "changed", callback([](GtkEditable* editable, gpointer) {
                         const QString text = QString::fromUtf8(gtk_entry_get_text(GTK_ENTRY(editable)));
                         const bool secret = !gtk_entry_get_visibility(GTK_ENTRY(editable));
                         say("text", {nameOf(editable), secret ? QString(text.size(), u'*') : text});
                     }),
                     nullptr);
}

void watchButton(GtkWidget* button)
{
    g_signal_connect(button, "clicked",
                     callback([](GtkButton* b, gpointer) { say("pressed", {nameOf(b)}); }), nullptr);
    if (GTK_IS_TOGGLE_BUTTON(button))
        g_signal_connect(button, "toggled", callback([](GtkToggleButton* b, gpointer) {
                             say("toggled", {nameOf(b), gtk_toggle_button_get_active(b) ? QStringLiteral("1")
                                                                                        : QStringLiteral("0")});
                         }),
                         nullptr);
}

void watchScrolling(GtkScrolledWindow* scrolled)
{
    const auto changed = +[](GtkAdjustment*, gpointer data) {
        auto* window = GTK_SCROLLED_WINDOW(data);
        say("scrolled", {nameOf(window), QString::number(int(gtk_adjustment_get_value(gtk_scrolled_window_get_hadjustment(window)))),
                         QString::number(int(gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(window))))});
    };
    g_signal_connect(gtk_scrolled_window_get_hadjustment(scrolled), "value-changed", callback(changed), scrolled);
    g_signal_connect(gtk_scrolled_window_get_vadjustment(scrolled), "value-changed", callback(changed), scrolled);
}

GtkWidget* scrolled(const char* name, GtkWidget* child, int height)
{
    GtkWidget* window = named(gtk_scrolled_window_new(nullptr, nullptr), name);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(window), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_size_request(window, -1, height);
    gtk_container_add(GTK_CONTAINER(window), child);
    watchScrolling(GTK_SCROLLED_WINDOW(window));
    return window;
}

// A labelled row of the form: the label names the control by relation, as a form's label does.
void addRow(GtkGrid* grid, int& row, const char* label, GtkWidget* control)
{
    if (label) {
        GtkWidget* caption = gtk_label_new_with_mnemonic(label);
        gtk_label_set_mnemonic_widget(GTK_LABEL(caption), control);
        gtk_widget_set_halign(caption, GTK_ALIGN_END);
        gtk_grid_attach(grid, caption, 0, row, 1, 1);
        gtk_grid_attach(grid, control, 1, row, 1, 1);
    } else {
        gtk_grid_attach(grid, control, 0, row, 2, 1);
    }
    ++row;
}

// Named by its label, as GTK programs do: the combo box's own name is its current choice.
GtkWidget* comboBox(const char* name, std::initializer_list<const char*> items, int current,
                    bool editable)
{
    GtkWidget* combo = named(editable ? gtk_combo_box_text_new_with_entry() : gtk_combo_box_text_new(), name);
    for (const char* item : items)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), item);
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), current);
    g_signal_connect(combo, "changed", callback([](GtkComboBox* box, gpointer) {
                         const int index = gtk_combo_box_get_active(box);
                         if (index < 0)
                             return;
                         gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(box));
                         say("selected", {nameOf(box), QString::number(index), QString::fromUtf8(text)});
                         g_free(text);
                     }),
                     nullptr);
    if (editable) {
        GtkWidget* entry = gtk_bin_get_child(GTK_BIN(combo));
        gtk_widget_set_name(entry, (std::string(name) + "Text").c_str());
        watchEntry(entry);
    }
    return combo;
}

QString signedInText(const QString& fullName) { return QStringLiteral("Signed in as %1").arg(fullName); }

// The menus by their titles, for the open-menu command.
struct Menus {
    GtkWidget* bar = nullptr;
    std::map<QString, GtkWidget*> items; // a path ("File", "File/Open Recent") -> its menu item
    GtkWidget* popupButton = nullptr;
};

Menus menus;

void watchMenu(GtkWidget* menu, const char* title)
{
    g_object_set_data_full(G_OBJECT(menu), "kavo-title", g_strdup(title), g_free);
    g_signal_connect(menu, "show", callback([](GtkWidget* m, gpointer) {
                         say("menu-opened", {QString::fromUtf8(static_cast<const char*>(g_object_get_data(G_OBJECT(m), "kavo-title")))});
                     }),
                     nullptr);
    g_signal_connect(menu, "hide", callback([](GtkWidget* m, gpointer) {
                         say("menu-closed", {QString::fromUtf8(static_cast<const char*>(g_object_get_data(G_OBJECT(m), "kavo-title")))});
                     }),
                     nullptr);
}

GtkWidget* menuItem(GtkWidget* menu, const char* label)
{
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    g_signal_connect(item, "activate", callback([](GtkMenuItem* i, gpointer) {
                         if (!gtk_menu_item_get_submenu(i))
                             say("menu-triggered", {QString::fromUtf8(gtk_menu_item_get_label(i))});
                     }),
                     nullptr);
    return item;
}

GtkWidget* subMenu(GtkWidget* shell, const char* title, const QString& path)
{
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(title);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
    watchMenu(menu, QString::fromUtf8(title).remove(u'_').toUtf8().constData());
    menus.items[path] = item;
    return menu;
}

GtkWidget* buildMenuBar()
{
    GtkWidget* bar = named(gtk_menu_bar_new(), "menuBar");
    GtkWidget* file = subMenu(bar, "_File", QStringLiteral("File"));
    menuItem(file, "New");
    menuItem(file, "Open…");
    GtkWidget* recent = subMenu(file, "Open Recent", QStringLiteral("File/Open Recent"));
    menuItem(recent, "report.txt");
    menuItem(recent, "notes.txt");
    gtk_menu_shell_append(GTK_MENU_SHELL(file), gtk_separator_menu_item_new());
    menuItem(file, "Close");
    GtkWidget* edit = subMenu(bar, "_Edit", QStringLiteral("Edit"));
    for (const char* label : {"Undo", "Copy", "Paste"})
        menuItem(edit, label);
    GtkWidget* view = subMenu(bar, "_View", QStringLiteral("View"));
    GtkWidget* sidebar = gtk_check_menu_item_new_with_label("Show Sidebar");
    gtk_menu_shell_append(GTK_MENU_SHELL(view), sidebar);
    menus.bar = bar;
    return bar;
}

// Opens a menu of the bar and its sub-menus along the path, as a user's clicks would.
bool openMenu(const QString& path)
{
    const QStringList titles = path.split(u'/');
    QString sofar;
    GtkWidget* shell = menus.bar;
    for (const QString& title : titles) {
        sofar = sofar.isEmpty() ? title : sofar + u'/' + title;
        const auto found = menus.items.find(sofar);
        if (found == menus.items.end())
            return false;
        // Each menu pops up beside its item, where a click or a hover would open it.
        GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(found->second));
        if (shell == menus.bar)
            gtk_menu_popup_at_widget(GTK_MENU(menu), found->second, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
        else
            gtk_menu_popup_at_widget(GTK_MENU(menu), found->second, GDK_GRAVITY_NORTH_EAST, GDK_GRAVITY_NORTH_WEST, nullptr);
        shell = menu;
    }
    return true;
}

void closeMenus()
{
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menus.bar));
    if (menus.popupButton)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(menus.popupButton), FALSE);
}

GtkWidget* buildForm(const FixtureOptions& options)
{
    GtkWidget* frame = named(gtk_frame_new("Account"), "account");
    GtkWidget* gridWidget = gtk_grid_new();
    GtkGrid* grid = GTK_GRID(gridWidget);
    gtk_grid_set_row_spacing(grid, 4);
    gtk_grid_set_column_spacing(grid, 6);
    gtk_container_add(GTK_CONTAINER(frame), gridWidget);
    int row = 0;

    addRow(grid, row, nullptr, named(gtk_label_new("Welcome to the fixture"), "welcome"));

    const QString signedIn = signedInText(options.fullName);
    GtkWidget* signedInLabel = named(gtk_label_new(signedIn.toUtf8().constData()), "signedIn");
    gtk_widget_set_halign(signedInLabel, GTK_ALIGN_START);
    addRow(grid, row, nullptr, signedInLabel);
    {
        // Where the name's glyphs start and how wide they are, for tests of text-range bounds.
        PangoLayout* layout = gtk_widget_create_pango_layout(signedInLabel, signedInText(QString()).toUtf8().constData());
        int prefix = 0, name = 0;
        pango_layout_get_pixel_size(layout, &prefix, nullptr);
        pango_layout_set_text(layout, options.fullName.toUtf8().constData(), -1);
        pango_layout_get_pixel_size(layout, &name, nullptr);
        g_object_unref(layout);
        say("advance", {QStringLiteral("signedIn"), QString::number(prefix), QString::number(name)});
    }

    GtkWidget* name = named(gtk_entry_new(), "name");
    gtk_entry_set_placeholder_text(GTK_ENTRY(name), "Your name");
    watchEntry(name);
    addRow(grid, row, "_Name", name);

    GtkWidget* search = named(gtk_search_entry_new(), "search");
    gtk_entry_set_placeholder_text(GTK_ENTRY(search), "Search");
    accessibleName(search, "Search");
    watchEntry(search);
    addRow(grid, row, nullptr, search);

    GtkWidget* password = named(gtk_entry_new(), "password");
    gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
    watchEntry(password);
    addRow(grid, row, "_Password", password);

    // Shown but not editable: the order's number can be selected and copied.
    GtkWidget* order = named(gtk_entry_new(), "order");
    gtk_entry_set_text(GTK_ENTRY(order), "A-1024");
    gtk_editable_set_editable(GTK_EDITABLE(order), FALSE);
    addRow(grid, row, "_Order", order);

    GtkWidget* notes = named(gtk_text_view_new(), "notes");
    accessibleName(notes, "Notes");
    {
        QString text = QStringLiteral("First line\nSecond line");
        for (int line = 3; line <= 40; ++line)
            text += QStringLiteral("\nLine %1").arg(line);
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(notes)), text.toUtf8().constData(), -1);
    }
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(notes)), "changed", callback([](GtkTextBuffer* buffer, gpointer) {
                         GtkTextIter start, end;
                         gtk_text_buffer_get_bounds(buffer, &start, &end);
                         gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
                         say("text", {QStringLiteral("notes"), QString::fromUtf8(text)});
                         g_free(text);
                     }),
                     nullptr);
    addRow(grid, row, nullptr, scrolled("notesScroll", notes, 60));

    GtkWidget* remember = named(gtk_check_button_new_with_label("Remember me"), "remember");
    watchButton(remember);
    addRow(grid, row, nullptr, remember);

    GtkWidget* everything = named(gtk_check_button_new_with_label("Select all"), "selectAll");
    gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(everything), TRUE);
    watchButton(everything);
    addRow(grid, row, nullptr, everything);

    GtkWidget* bold = named(gtk_toggle_button_new_with_label("Bold"), "bold");
    watchButton(bold);
    addRow(grid, row, nullptr, bold);

    GtkWidget* wifi = named(gtk_switch_new(), "wifi");
    gtk_widget_set_halign(wifi, GTK_ALIGN_START);
    g_signal_connect(wifi, "notify::active", callback([](GObject* s, GParamSpec*, gpointer) {
                         say("toggled", {nameOf(s), gtk_switch_get_active(GTK_SWITCH(s)) ? QStringLiteral("1") : QStringLiteral("0")});
                     }),
                     nullptr);
    addRow(grid, row, "_Wi-Fi", wifi);

    GtkWidget* delivery = named(gtk_frame_new("Delivery"), "delivery");
    GtkWidget* radios = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_add(GTK_CONTAINER(delivery), radios);
    GtkWidget* first = nullptr;
    for (const auto& [widgetName, text] : {std::pair {"standard", "Standard"}, {"express", "Express"}, {"pickup", "Pickup"}}) {
        GtkWidget* radio = named(first ? gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(first), text)
                                       : gtk_radio_button_new_with_label(nullptr, text),
                                 widgetName);
        if (!first)
            first = radio;
        gtk_box_pack_start(GTK_BOX(radios), radio, FALSE, FALSE, 0);
    }
    for (GList* child = gtk_container_get_children(GTK_CONTAINER(radios)); child; child = child->next)
        watchButton(GTK_WIDGET(child->data));
    addRow(grid, row, nullptr, delivery);

    addRow(grid, row, "Si_ze", comboBox("size", {"Small", "Medium", "Large"}, 1, false));
    addRow(grid, row, "_City", comboBox("city", {"Berlin", "Paris", "Rome"}, 0, true));

    GtkWidget* quantity = named(gtk_spin_button_new_with_range(1, 10, 1), "quantity");
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(quantity), 2);
    g_signal_connect(quantity, "value-changed", callback([](GtkSpinButton* spin, gpointer) {
                         say("value", {nameOf(spin), QString::number(gtk_spin_button_get_value_as_int(spin))});
                     }),
                     nullptr);
    addRow(grid, row, "_Quantity", quantity);

    GtkWidget* volume = named(gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1), "volume");
    gtk_range_set_value(GTK_RANGE(volume), 30);
    accessibleName(volume, "Volume");
    g_signal_connect(volume, "value-changed", callback([](GtkRange* range, gpointer) {
                         say("value", {nameOf(range), QString::number(int(gtk_range_get_value(range)))});
                     }),
                     nullptr);
    addRow(grid, row, nullptr, volume);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* save = named(gtk_button_new_with_label("Save"), "save");
    watchButton(save);
    GtkWidget* remove = named(gtk_button_new_with_label("Delete"), "delete");
    gtk_widget_set_sensitive(remove, FALSE);
    watchButton(remove);
    // Made, then hidden by the program: nothing a user can see.
    GtkWidget* hidden = named(gtk_button_new_with_label("Hidden button"), "hidden");
    gtk_widget_set_no_show_all(hidden, TRUE);
    watchButton(hidden);
    // A pop-up menu behind a button.
    GtkWidget* popup = gtk_menu_new();
    watchMenu(popup, "Actions");
    for (const char* label : {"Rename", "Duplicate"})
        menuItem(popup, label);
    gtk_widget_show_all(popup);
    GtkWidget* actions = named(gtk_menu_button_new(), "actions");
    gtk_button_set_label(GTK_BUTTON(actions), "Actions");
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(actions), popup);
    menus.popupButton = actions;
    for (GtkWidget* button : {save, remove, hidden, actions})
        gtk_box_pack_start(GTK_BOX(buttons), button, FALSE, FALSE, 0);
    addRow(grid, row, nullptr, buttons);

    GtkWidget* links = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    for (const auto& [widgetName, text, uri] :
         {std::tuple {"help", "Help center", "https://example.com/help"}, {"privacy", "Privacy", "https://example.com/privacy"}}) {
        GtkWidget* link = named(gtk_link_button_new_with_label(uri, text), widgetName);
        g_signal_connect(link, "activate-link", callback([](GtkLinkButton* l, gpointer) -> gboolean {
                             say("link", {nameOf(l), QString::fromUtf8(gtk_link_button_get_uri(l))});
                             return TRUE; // no browser on the test desktop
                         }),
                         nullptr);
        gtk_box_pack_start(GTK_BOX(links), link, FALSE, FALSE, 0);
    }
    addRow(grid, row, nullptr, links);
    return frame;
}

GtkWidget* buildCollections()
{
    GtkWidget* column = named(gtk_box_new(GTK_ORIENTATION_VERTICAL, 6), "collections");

    GtkWidget* tabs = named(gtk_notebook_new(), "tabs");
    accessibleName(tabs, "Settings");
    for (const char* title : {"General", "Advanced", "About"}) {
        GtkWidget* page = gtk_label_new((std::string(title) + " settings").c_str());
        gtk_notebook_append_page(GTK_NOTEBOOK(tabs), page, gtk_label_new(title));
    }
    g_signal_connect(tabs, "switch-page", callback([](GtkNotebook* notebook, GtkWidget* page, guint index, gpointer) {
                         say("selected", {nameOf(notebook), QString::number(index),
                                          QString::fromUtf8(gtk_notebook_get_tab_label_text(notebook, page))});
                     }),
                     nullptr);
    gtk_box_pack_start(GTK_BOX(column), tabs, FALSE, FALSE, 0);

    GtkWidget* fruits = named(gtk_list_box_new(), "fruits");
    accessibleName(fruits, "Fruits");
    for (const char* fruit : {"Apple", "Banana", "Cherry", "Date", "Elderberry", "Fig", "Grape", "Honeydew", "Kiwi",
                              "Lemon", "Mango", "Nectarine"}) {
        GtkWidget* label = gtk_label_new(fruit);
        gtk_widget_set_halign(label, GTK_ALIGN_START);
        gtk_list_box_insert(GTK_LIST_BOX(fruits), label, -1);
    }
    g_signal_connect(fruits, "row-selected", callback([](GtkListBox* box, GtkListBoxRow* selected, gpointer) {
                         const int index = selected ? gtk_list_box_row_get_index(selected) : -1;
                         const char* text = selected ? gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(selected)))) : "";
                         say("selected", {nameOf(box), QString::number(index), QString::fromUtf8(text)});
                     }),
                     nullptr);
    gtk_box_pack_start(GTK_BOX(column), scrolled("fruitsScroll", fruits, 110), FALSE, FALSE, 0);

    // Tasks with a check box each, some done, more than fit.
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
    accessibleName(tree, "Tasks");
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
                         say("toggled", {QStringLiteral("tasks"), done ? QStringLiteral("0") : QStringLiteral("1"), QString::fromUtf8(task)});
                         g_free(task);
                     }),
                     store);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree),
                                gtk_tree_view_column_new_with_attributes("Task", gtk_cell_renderer_text_new(), "text", 1, nullptr));
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree), gtk_tree_view_column_new_with_attributes("Done", toggle, "active", 0, nullptr));
    gtk_tree_view_expand_all(GTK_TREE_VIEW(tree));
    gtk_box_pack_start(GTK_BOX(column), scrolled("tasksScroll", tree, 150), FALSE, FALSE, 0);

    // Content larger than its view in both directions, with something to find at the far end.
    GtkWidget* content = named(gtk_fixed_new(), "galleryContent");
    gtk_widget_set_size_request(content, 1200, 900);
    gtk_fixed_put(GTK_FIXED(content), named(gtk_label_new("Top left corner"), "topLeft"), 10, 10);
    GtkWidget* far = named(gtk_button_new_with_label("Far button"), "far");
    watchButton(far);
    gtk_fixed_put(GTK_FIXED(content), far, 1050, 840);
    GtkWidget* gallery = scrolled("gallery", content, 180);
    accessibleName(gallery, "Gallery");
    gtk_box_pack_start(GTK_BOX(column), gallery, FALSE, FALSE, 0);
    return column;
}

// About `elements` accessible objects in rows of a label, a button, a check box and an entry.
GtkWidget* buildCrowded(int elements)
{
    GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    const int count = std::max(1, elements / 5);
    for (int i = 0; i < count; ++i) {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        gtk_box_pack_start(GTK_BOX(row), gtk_label_new(QStringLiteral("Row %1").arg(i).toUtf8().constData()), FALSE, FALSE, 0);
        GtkWidget* open = named(gtk_button_new_with_label(QStringLiteral("Open %1").arg(i).toUtf8().constData()),
                                QStringLiteral("open%1").arg(i).toUtf8().constData());
        watchButton(open);
        gtk_box_pack_start(GTK_BOX(row), open, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), gtk_check_button_new_with_label(QStringLiteral("Done %1").arg(i).toUtf8().constData()),
                           FALSE, FALSE, 0);
        GtkWidget* note = gtk_entry_new();
        accessibleName(note, QStringLiteral("Note %1").arg(i).toUtf8().constData());
        gtk_box_pack_start(GTK_BOX(row), note, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(rows), row, FALSE, FALSE, 0);
    }
    GtkWidget* area = scrolled("rows", rows, -1);
    accessibleName(area, "Rows");
    return area;
}

} // namespace

int main(int argc, char** argv)
{
    // Window numbers are X11 windows; the accessibility bridge is loaded whatever the desktop says.
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GTK_A11Y", "atspi", 1);
    unsetenv("NO_AT_BRIDGE");
    gtk_init(&argc, &argv);

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
    QString error;
    const auto options = FixtureOptions::parse(arguments, &error);
    if (!options) {
        std::fprintf(stderr, "kavo_fixture_gtk3: %s\n", qPrintable(error));
        return 2;
    }

    GtkWidget* window = named(gtk_window_new(GTK_WINDOW_TOPLEVEL), "fixtureWindow");
    gtk_window_set_title(GTK_WINDOW(window), options->title.toUtf8().constData());
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (options->elements > 0) {
        gtk_container_add(GTK_CONTAINER(window), buildCrowded(options->elements));
    } else {
        GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_start(GTK_BOX(layout), buildMenuBar(), FALSE, FALSE, 0);
        GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_box_pack_start(GTK_BOX(columns), buildForm(*options), TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(columns), buildCollections(), TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(layout), columns, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window), layout);
    }
    const QRect geometry = options->geometry.value_or(QRect(0, 0, 1000, 760));
    gtk_window_set_default_size(GTK_WINDOW(window), geometry.width(), geometry.height());
    if (options->geometry)
        gtk_window_move(GTK_WINDOW(window), geometry.x(), geometry.y());

    g_signal_connect(window, "set-focus", callback([](GtkWindow*, GtkWidget* focus, gpointer) {
                         say("focus", {focus ? nameOf(focus) : QStringLiteral("-")});
                     }),
                     nullptr);
    g_signal_connect(window, "key-press-event", callback([](GtkWidget* w, GdkEventKey* key, gpointer) -> gboolean {
                         GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w));
                         gchar* chord = gtk_accelerator_name(key->keyval, GdkModifierType(key->state));
                         const gunichar c = gdk_keyval_to_unicode(key->keyval);
                         say("key", {focus ? nameOf(focus) : QStringLiteral("-"), QString::fromUtf8(chord),
                                     c >= 0x20 ? QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1) : QString()});
                         g_free(chord);
                         return FALSE;
                     }),
                     nullptr);

    readCommands([](const std::string& name, const std::string& argument) {
        const QString path = QString::fromStdString(argument);
        if (name == "quit")
            gtk_main_quit();
        else if (name == "open-menu" && menus.bar)
            openMenu(path) ? void() : say("error", {QStringLiteral("no menu ") + path});
        else if (name == "open-popup" && menus.popupButton)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(menus.popupButton), TRUE);
        else if (name == "close-menus" && menus.bar)
            closeMenus();
        else
            say("error", {QStringLiteral("unknown command ") + QString::fromStdString(name)});
    });

    gtk_widget_show_all(window);
    // The window number is the client window's XID; tests find the window by it.
    say("ready", {QString::number(gdk_x11_window_get_xid(gtk_widget_get_window(window)))});
    if (menus.bar && !options->openMenu.isEmpty())
        g_timeout_add(guint(options->openMenuDelayMs), +[](gpointer data) -> gboolean {
            const QString path = *static_cast<QString*>(data);
            if (!openMenu(path))
                say("error", {QStringLiteral("no menu ") + path});
            return G_SOURCE_REMOVE;
        }, new QString(options->openMenu));
    gtk_main();
    return 0;
}
