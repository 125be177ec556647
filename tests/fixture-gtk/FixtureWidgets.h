#pragma once

#include <gtk/gtk.h>

#include <QString>
#include <QStringList>

// What the GTK 3 and GTK 4 fixtures build alike: the calls both toolkits share. Compiled into
// each fixture against its own GTK.
namespace kavo::fixture {

// A signal handler from a lambda without captures (G_CALLBACK, a macro, splits a lambda's commas).
template <typename Handler>
GCallback callback(Handler handler)
{
    return reinterpret_cast<GCallback>(+handler);
}

template <typename Widget>
Widget* named(Widget* widget, const char* name)
{
    gtk_widget_set_name(GTK_WIDGET(widget), name);
    return widget;
}

QString nameOf(gpointer widget);
void say(const char* event, QStringList fields);
QString signedInText(const QString& fullName);

// Reports where the full name's glyphs start in the label and how wide they are, for tests of
// text-range bounds.
void reportAdvance(GtkWidget* label, const QString& fullName);

// The notes: two lines and then more than their view holds, reporting each change.
GtkWidget* notesView();
// Tasks under three groups, each with a check box (a toggle cell), some done, more than fit.
GtkWidget* tasksTree();
// Content larger than its view in both directions, with a button at the far end.
GtkWidget* galleryContent();

// Reports of the controls both toolkits signal alike.
void watchSpin(GtkWidget* spin);
void watchRange(GtkWidget* range);
void watchSwitch(GtkWidget* control);
void watchNotebook(GtkWidget* notebook);

} // namespace kavo::fixture
