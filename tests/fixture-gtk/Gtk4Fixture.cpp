// The GTK 4 fixture: a window with the control kinds the Qt fixture holds, as GTK 4 has them,
// reporting its state changes on standard output in the Qt fixture's lines.
#include "../fixture-app/FixtureOptions.h"
#include "../fixture-app/FixtureReport.h"
#include "FixtureCommands.h"
#include "FixtureWidgets.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace kavo::fixture;

namespace {

void accessibleName(gpointer widget, const char* name)
{
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
}

void watchEditable(GtkWidget* editable, bool secret = false)
{
    g_signal_connect(editable, "changed", callback([](GtkEditable* e, gpointer data) {
                         const QString text = QString::fromUtf8(gtk_editable_get_text(e));
                         say("text", {nameOf(e), data ? QString(text.size(), u'*') : text});
                     }),
                     secret ? editable : nullptr);
}

void watchButton(GtkWidget* button)
{
    // A GTK 4 check button is no button: it only toggles.
    if (GTK_IS_BUTTON(button))
        g_signal_connect(button, "clicked", callback([](GtkButton* b, gpointer) { say("pressed", {nameOf(b)}); }), nullptr);
    if (GTK_IS_TOGGLE_BUTTON(button))
        g_signal_connect(button, "toggled", callback([](GtkToggleButton* b, gpointer) {
                             say("toggled", {nameOf(b), gtk_toggle_button_get_active(b) ? QStringLiteral("1") : QStringLiteral("0")});
                         }),
                         nullptr);
    if (GTK_IS_CHECK_BUTTON(button))
        g_signal_connect(button, "toggled", callback([](GtkCheckButton* b, gpointer) {
                             say("toggled", {nameOf(b), gtk_check_button_get_active(b) ? QStringLiteral("1") : QStringLiteral("0")});
                         }),
                         nullptr);
}

GtkWidget* scrolled(const char* name, GtkWidget* child, int height)
{
    GtkWidget* window = named(gtk_scrolled_window_new(), name);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(window), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_size_request(window, -1, height);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(window), child);
    const auto changed = [](GtkAdjustment*, gpointer data) {
        auto* w = GTK_SCROLLED_WINDOW(data);
        say("scrolled", {nameOf(w), QString::number(int(gtk_adjustment_get_value(gtk_scrolled_window_get_hadjustment(w)))),
                         QString::number(int(gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(w))))});
    };
    g_signal_connect(gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(window)), "value-changed", callback(changed), window);
    g_signal_connect(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(window)), "value-changed", callback(changed), window);
    return window;
}

// A labelled row of the form: the label names the control by relation, as a form's label does.
void addRow(GtkGrid* grid, int& row, const char* label, GtkWidget* control)
{
    if (label) {
        GtkWidget* caption = gtk_label_new_with_mnemonic(label);
        gtk_label_set_mnemonic_widget(GTK_LABEL(caption), control);
        gtk_widget_set_halign(caption, GTK_ALIGN_END);
        gtk_accessible_update_relation(GTK_ACCESSIBLE(control), GTK_ACCESSIBLE_RELATION_LABELLED_BY, caption, nullptr, -1);
        gtk_grid_attach(grid, caption, 0, row, 1, 1);
        gtk_grid_attach(grid, control, 1, row, 1, 1);
    } else {
        gtk_grid_attach(grid, control, 0, row, 2, 1);
    }
    ++row;
}

GtkWidget* window = nullptr;
GtkWidget* menuBar = nullptr;
GtkWidget* popupButton = nullptr;

void triggered(GSimpleAction* action, GVariant*, gpointer)
{
    say("menu-triggered", {QString::fromUtf8(static_cast<const char*>(g_object_get_data(G_OBJECT(action), "kavo-label")))});
}

void addAction(GActionMap* map, const char* name, const char* label)
{
    GSimpleAction* action = g_simple_action_new(name, nullptr);
    g_object_set_data_full(G_OBJECT(action), "kavo-label", g_strdup(label), g_free);
    g_signal_connect(action, "activate", G_CALLBACK(triggered), nullptr);
    g_action_map_add_action(map, G_ACTION(action));
    g_object_unref(action);
}

GtkWidget* buildMenuBar(GtkApplication* app)
{
    const std::pair<const char*, const char*> actions[] = {
        {"new", "New"}, {"open", "Open…"}, {"report", "report.txt"}, {"notes", "notes.txt"}, {"close", "Close"},
        {"undo", "Undo"}, {"copy", "Copy"}, {"paste", "Paste"}, {"rename", "Rename"}, {"duplicate", "Duplicate"},
    };
    for (const auto& [name, label] : actions)
        addAction(G_ACTION_MAP(app), name, label);
    GSimpleAction* sidebar = g_simple_action_new_stateful("sidebar", nullptr, g_variant_new_boolean(FALSE));
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(sidebar));

    GMenu* bar = g_menu_new();
    GMenu* file = g_menu_new();
    g_menu_append(file, "New", "app.new");
    g_menu_append(file, "Open…", "app.open");
    GMenu* recent = g_menu_new();
    g_menu_append(recent, "report.txt", "app.report");
    g_menu_append(recent, "notes.txt", "app.notes");
    g_menu_append_submenu(file, "Open Recent", G_MENU_MODEL(recent));
    GMenu* closing = g_menu_new();
    g_menu_append(closing, "Close", "app.close");
    g_menu_append_section(file, nullptr, G_MENU_MODEL(closing));
    g_menu_append_submenu(bar, "_File", G_MENU_MODEL(file));
    GMenu* edit = g_menu_new();
    g_menu_append(edit, "Undo", "app.undo");
    g_menu_append(edit, "Copy", "app.copy");
    g_menu_append(edit, "Paste", "app.paste");
    g_menu_append_submenu(bar, "_Edit", G_MENU_MODEL(edit));
    GMenu* view = g_menu_new();
    g_menu_append(view, "Show Sidebar", "app.sidebar");
    g_menu_append_submenu(bar, "_View", G_MENU_MODEL(view));
    return named(gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(bar)), "menuBar");
}

// The menu-bar item that shows this title, and its menu, for the open-menu command: GTK 4 opens
// a menu of the bar when its item is activated, as a click or its mnemonic does.
std::pair<GtkWidget*, GtkWidget*> menuBarItem(const QString& title)
{
    for (GtkWidget* item = menuBar ? gtk_widget_get_first_child(menuBar) : nullptr; item; item = gtk_widget_get_next_sibling(item)) {
        GtkWidget* label = nullptr;
        GtkWidget* menu = nullptr;
        for (GtkWidget* child = gtk_widget_get_first_child(item); child; child = gtk_widget_get_next_sibling(child)) {
            if (GTK_IS_LABEL(child))
                label = child;
            else if (GTK_IS_POPOVER(child))
                menu = child;
        }
        if (label && menu && QString::fromUtf8(gtk_label_get_text(GTK_LABEL(label))) == title)
            return {item, menu};
    }
    return {nullptr, nullptr};
}

void watchMenus()
{
    for (const char* title : {"File", "Edit", "View"}) {
        GtkWidget* menu = menuBarItem(QString::fromUtf8(title)).second;
        if (!menu)
            continue;
        g_object_set_data_full(G_OBJECT(menu), "kavo-title", g_strdup(title), g_free);
        const auto report = [](GtkWidget* m, gpointer event) {
            say(static_cast<const char*>(event), {QString::fromUtf8(static_cast<const char*>(g_object_get_data(G_OBJECT(m), "kavo-title")))});
        };
        g_signal_connect(menu, "show", callback(report), const_cast<char*>("menu-opened"));
        g_signal_connect(menu, "hide", callback(report), const_cast<char*>("menu-closed"));
    }
}

void openMenu(const QString& title)
{
    const auto [item, menu] = menuBarItem(title);
    if (!item || !menu) {
        say("error", {QStringLiteral("no menu ") + title});
        return;
    }
    // Open until the test closes it: a menu that hides when its window loses the focus would close
    // at once in a window that another program's grab left without it.
    gtk_popover_set_autohide(GTK_POPOVER(menu), FALSE);
    gtk_widget_activate(item);
}

void closeMenus()
{
    for (const char* title : {"File", "Edit", "View"})
        if (GtkWidget* menu = menuBarItem(QString::fromUtf8(title)).second)
            gtk_popover_popdown(GTK_POPOVER(menu));
    if (popupButton)
        gtk_menu_button_popdown(GTK_MENU_BUTTON(popupButton));
}

GtkWidget* buildForm(const FixtureOptions& options)
{
    GtkWidget* frame = named(gtk_frame_new("Account"), "account");
    GtkWidget* gridWidget = gtk_grid_new();
    GtkGrid* grid = GTK_GRID(gridWidget);
    gtk_grid_set_row_spacing(grid, 4);
    gtk_grid_set_column_spacing(grid, 6);
    gtk_frame_set_child(GTK_FRAME(frame), gridWidget);
    int row = 0;

    addRow(grid, row, nullptr, named(gtk_label_new("Welcome to the fixture"), "welcome"));
    GtkWidget* signedIn = named(gtk_label_new(signedInText(options.fullName).toUtf8().constData()), "signedIn");
    gtk_widget_set_halign(signedIn, GTK_ALIGN_START);
    addRow(grid, row, nullptr, signedIn);
    reportAdvance(signedIn, options.fullName);

    GtkWidget* name = named(gtk_entry_new(), "name");
    gtk_entry_set_placeholder_text(GTK_ENTRY(name), "Your name");
    watchEditable(name);
    addRow(grid, row, "_Name", name);

    GtkWidget* search = named(gtk_search_entry_new(), "search");
    g_object_set(search, "placeholder-text", "Search", nullptr);
    accessibleName(search, "Search");
    watchEditable(search);
    addRow(grid, row, nullptr, search);

    GtkWidget* password = named(gtk_password_entry_new(), "password");
    watchEditable(password, true);
    addRow(grid, row, "_Password", password);

    // Shown but not editable: the order's number can be selected and copied.
    GtkWidget* order = named(gtk_entry_new(), "order");
    gtk_editable_set_text(GTK_EDITABLE(order), "A-1024");
    gtk_editable_set_editable(GTK_EDITABLE(order), FALSE);
    addRow(grid, row, "_Order", order);

    GtkWidget* notes = notesView();
    accessibleName(notes, "Notes");
    addRow(grid, row, nullptr, scrolled("notesScroll", notes, 60));

    GtkWidget* remember = named(gtk_check_button_new_with_label("Remember me"), "remember");
    watchButton(remember);
    addRow(grid, row, nullptr, remember);
    GtkWidget* everything = named(gtk_check_button_new_with_label("Select all"), "selectAll");
    gtk_check_button_set_inconsistent(GTK_CHECK_BUTTON(everything), TRUE);
    watchButton(everything);
    addRow(grid, row, nullptr, everything);

    GtkWidget* bold = named(gtk_toggle_button_new_with_label("Bold"), "bold");
    watchButton(bold);
    addRow(grid, row, nullptr, bold);

    GtkWidget* wifi = named(gtk_switch_new(), "wifi");
    gtk_widget_set_halign(wifi, GTK_ALIGN_START);
    watchSwitch(wifi);
    addRow(grid, row, "_Wi-Fi", wifi);

    GtkWidget* delivery = named(gtk_frame_new("Delivery"), "delivery");
    GtkWidget* radios = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_frame_set_child(GTK_FRAME(delivery), radios);
    GtkWidget* first = nullptr;
    for (const auto& [widgetName, text] : {std::pair {"standard", "Standard"}, {"express", "Express"}, {"pickup", "Pickup"}}) {
        GtkWidget* radio = named(gtk_check_button_new_with_label(text), widgetName);
        if (first)
            gtk_check_button_set_group(GTK_CHECK_BUTTON(radio), GTK_CHECK_BUTTON(first));
        else
            first = radio;
        watchButton(radio);
        gtk_box_append(GTK_BOX(radios), radio);
    }
    gtk_check_button_set_active(GTK_CHECK_BUTTON(first), TRUE);
    addRow(grid, row, nullptr, delivery);

    const char* sizes[] = {"Small", "Medium", "Large", nullptr};
    GtkWidget* size = named(gtk_drop_down_new_from_strings(sizes), "size");
    gtk_drop_down_set_selected(GTK_DROP_DOWN(size), 1);
    g_signal_connect(size, "notify::selected", callback([](GObject* d, GParamSpec*, gpointer) {
                         const guint index = gtk_drop_down_get_selected(GTK_DROP_DOWN(d));
                         auto* item = GTK_STRING_OBJECT(gtk_drop_down_get_selected_item(GTK_DROP_DOWN(d)));
                         say("selected", {nameOf(d), QString::number(index), QString::fromUtf8(item ? gtk_string_object_get_string(item) : "")});
                     }),
                     nullptr);
    addRow(grid, row, "Si_ze", size);

    GtkWidget* city = named(gtk_combo_box_text_new_with_entry(), "city");
    for (const char* item : {"Berlin", "Paris", "Rome"})
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(city), item);
    gtk_combo_box_set_active(GTK_COMBO_BOX(city), 0);
    GtkWidget* cityText = gtk_combo_box_get_child(GTK_COMBO_BOX(city));
    gtk_widget_set_name(cityText, "cityText");
    watchEditable(cityText);
    addRow(grid, row, "_City", city);

    GtkWidget* quantity = named(gtk_spin_button_new_with_range(1, 10, 1), "quantity");
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(quantity), 2);
    watchSpin(quantity);
    addRow(grid, row, "_Quantity", quantity);

    GtkWidget* volume = named(gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1), "volume");
    gtk_range_set_value(GTK_RANGE(volume), 30);
    accessibleName(volume, "Volume");
    watchRange(volume);
    addRow(grid, row, nullptr, volume);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* save = named(gtk_button_new_with_label("Save"), "save");
    watchButton(save);
    GtkWidget* remove = named(gtk_button_new_with_label("Delete"), "delete");
    gtk_widget_set_sensitive(remove, FALSE);
    watchButton(remove);
    // Made, then hidden by the program: nothing a user can see.
    GtkWidget* hidden = named(gtk_button_new_with_label("Hidden button"), "hidden");
    gtk_widget_set_visible(hidden, FALSE);
    // A pop-up menu behind a button.
    GMenu* popup = g_menu_new();
    g_menu_append(popup, "Rename", "app.rename");
    g_menu_append(popup, "Duplicate", "app.duplicate");
    GtkWidget* actions = named(gtk_menu_button_new(), "actions");
    gtk_menu_button_set_label(GTK_MENU_BUTTON(actions), "Actions");
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(actions), G_MENU_MODEL(popup));
    popupButton = actions;
    for (GtkWidget* button : {save, remove, hidden, actions})
        gtk_box_append(GTK_BOX(buttons), button);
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
        gtk_box_append(GTK_BOX(links), link);
    }
    addRow(grid, row, nullptr, links);
    return frame;
}

GtkWidget* buildCollections()
{
    GtkWidget* column = named(gtk_box_new(GTK_ORIENTATION_VERTICAL, 6), "collections");
    gtk_widget_set_hexpand(column, TRUE);

    GtkWidget* tabs = named(gtk_notebook_new(), "tabs");
    accessibleName(tabs, "Settings");
    for (const char* title : {"General", "Advanced", "About"})
        gtk_notebook_append_page(GTK_NOTEBOOK(tabs), gtk_label_new((std::string(title) + " settings").c_str()), gtk_label_new(title));
    watchNotebook(tabs);
    gtk_box_append(GTK_BOX(column), tabs);

    GtkWidget* fruits = named(gtk_list_box_new(), "fruits");
    accessibleName(fruits, "Fruits");
    for (const char* fruit : {"Apple", "Banana", "Cherry", "Date", "Elderberry", "Fig", "Grape", "Honeydew", "Kiwi",
                              "Lemon", "Mango", "Nectarine"}) {
        GtkWidget* label = gtk_label_new(fruit);
        gtk_widget_set_halign(label, GTK_ALIGN_START);
        gtk_list_box_append(GTK_LIST_BOX(fruits), label);
    }
    g_signal_connect(fruits, "row-selected", callback([](GtkListBox* box, GtkListBoxRow* selected, gpointer) {
                         const int index = selected ? gtk_list_box_row_get_index(selected) : -1;
                         const char* text = selected ? gtk_label_get_text(GTK_LABEL(gtk_list_box_row_get_child(selected))) : "";
                         say("selected", {nameOf(box), QString::number(index), QString::fromUtf8(text)});
                     }),
                     nullptr);
    gtk_box_append(GTK_BOX(column), scrolled("fruitsScroll", fruits, 110));

    GtkWidget* tree = tasksTree();
    accessibleName(tree, "Tasks");
    gtk_box_append(GTK_BOX(column), scrolled("tasksScroll", tree, 150));

    // Content larger than its view in both directions, with something to find at the far end.
    GtkWidget* content = galleryContent();
    GtkWidget* gallery = scrolled("gallery", content, 180);
    accessibleName(gallery, "Gallery");
    gtk_box_append(GTK_BOX(column), gallery);
    return column;
}

GtkWidget* buildCrowded(int elements)
{
    GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    for (int i = 0; i < std::max(1, elements / 5); ++i) {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        gtk_box_append(GTK_BOX(row), gtk_label_new(QStringLiteral("Row %1").arg(i).toUtf8().constData()));
        GtkWidget* open = named(gtk_button_new_with_label(QStringLiteral("Open %1").arg(i).toUtf8().constData()),
                                QStringLiteral("open%1").arg(i).toUtf8().constData());
        watchButton(open);
        gtk_box_append(GTK_BOX(row), open);
        gtk_box_append(GTK_BOX(row), gtk_check_button_new_with_label(QStringLiteral("Done %1").arg(i).toUtf8().constData()));
        GtkWidget* note = gtk_entry_new();
        accessibleName(note, QStringLiteral("Note %1").arg(i).toUtf8().constData());
        gtk_box_append(GTK_BOX(row), note);
        gtk_box_append(GTK_BOX(rows), row);
    }
    GtkWidget* area = scrolled("rows", rows, -1);
    accessibleName(area, "Rows");
    return area;
}

FixtureOptions options;

void activate(GtkApplication* app, gpointer)
{
    window = named(gtk_application_window_new(app), "fixtureWindow");
    gtk_window_set_title(GTK_WINDOW(window), options.title.toUtf8().constData());
    if (options.elements > 0) {
        gtk_window_set_child(GTK_WINDOW(window), buildCrowded(options.elements));
    } else {
        GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        menuBar = buildMenuBar(app);
        gtk_box_append(GTK_BOX(layout), menuBar);
        GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_box_append(GTK_BOX(columns), buildForm(options));
        gtk_box_append(GTK_BOX(columns), buildCollections());
        gtk_box_append(GTK_BOX(layout), columns);
        gtk_window_set_child(GTK_WINDOW(window), layout);
        watchMenus();
    }
    const QRect geometry = options.geometry.value_or(QRect(0, 0, 1000, 760));
    gtk_window_set_default_size(GTK_WINDOW(window), geometry.width(), geometry.height());
    g_signal_connect(window, "notify::focus-widget", callback([](GtkWindow* w, GParamSpec*, gpointer) {
                         GtkWidget* focus = gtk_window_get_focus(w);
                         say("focus", {focus ? nameOf(focus) : QStringLiteral("-")});
                     }),
                     nullptr);
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", callback([](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer) -> gboolean {
                         GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
                         gchar* chord = gtk_accelerator_name(keyval, state);
                         const gunichar c = gdk_keyval_to_unicode(keyval);
                         say("key", {focus ? nameOf(focus) : QStringLiteral("-"), QString::fromUtf8(chord),
                                     c >= 0x20 ? QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1) : QString()});
                         g_free(chord);
                         return FALSE;
                     }),
                     nullptr);
    gtk_widget_add_controller(window, keys);

    readCommands([](const std::string& name, const std::string& argument) {
        if (name == "quit")
            gtk_window_destroy(GTK_WINDOW(window));
        else if (name == "open-popup" && popupButton)
            gtk_menu_button_popup(GTK_MENU_BUTTON(popupButton));
        else if (name == "open-menu")
            openMenu(QString::fromStdString(argument));
        else if (name == "close-menus")
            closeMenus();
        else
            say("error", {QStringLiteral("unknown command ") + QString::fromStdString(name + " " + argument)});
    });

    gtk_window_present(GTK_WINDOW(window));
    // GTK 4 cannot place its window itself; the window manager is asked through X.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    const unsigned long xid = gdk_x11_surface_get_xid(surface);
    if (options.geometry) {
        Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
        XMoveWindow(display, xid, geometry.x(), geometry.y());
    }
    // The window number is the client window's XID; tests find the window by it.
    say("ready", {QString::number(xid)});
}

} // namespace

int main(int argc, char** argv)
{
    // Window numbers are X11 windows.
    setenv("GDK_BACKEND", "x11", 1);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
    QString error;
    const auto parsed = FixtureOptions::parse(arguments, &error);
    if (!parsed) {
        std::fprintf(stderr, "kavo_fixture_gtk4: %s\n", qPrintable(error));
        return 2;
    }
    options = *parsed;
    GtkApplication* app = gtk_application_new("dev.kavo.FixtureGtk4", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    char* programOnly[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app), 1, programOnly);
    g_object_unref(app);
    return status;
}
