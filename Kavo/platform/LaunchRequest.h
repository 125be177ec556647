#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kavo {

// What a launch asks of the running instance: the kavo-mac: links to apply, the windows to
// open, and the arguments the running instance does not take (the model's own switches and
// the diagnostics, which only a fresh process reads).
struct LaunchRequest {
    enum class Window { main, settings };

    QList<QUrl> links;
    QList<Window> windows;
    QStringList ignored;
    // The launcher's startup notification id, so that the window raised may take the focus.
    QString startupId;

    // The request of these raw arguments (arguments[0] is the program). A launch with neither
    // a link nor a window switch opens "main".
    static LaunchRequest fromArguments(const QStringList& arguments, QString startupId = {});
    // The kavo-mac: links among the arguments, unchanged.
    static QList<QUrl> linksIn(const QStringList& arguments);

    bool operator==(const LaunchRequest&) const = default;
};

} // namespace kavo

Q_DECLARE_METATYPE(kavo::LaunchRequest)
