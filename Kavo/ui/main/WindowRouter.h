#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace kavo {

// Opens the application's windows by identifier: "main", "demo" and the Settings window.
// Each is one instance: opening it again raises the open one; once closed (it is deleted on
// close) the next opening builds it anew, with fresh view state. The shell registers how
// each window is built.
class WindowRouter : public QObject {
    Q_OBJECT

public:
    // Builds a new top-level window; the router deletes it when it is closed.
    using Factory = std::function<QWidget*()>;

    static inline const QString mainId = QStringLiteral("main");
    static inline const QString demoId = QStringLiteral("demo");
    static inline const QString settingsId = QStringLiteral("settings");

    explicit WindowRouter(QObject* parent = nullptr);
    ~WindowRouter() override;

    // Replaces how the window of that identifier is built; an open one stays as it is.
    void registerWindow(const QString& id, Factory factory);
    void registerSettings(Factory factory) { registerWindow(settingsId, std::move(factory)); }
    bool knows(const QString& id) const { return m_factories.contains(id); }

    // Shows, raises and activates the window, building it when none is open. Null for an
    // identifier nothing was registered for.
    QWidget* open(const QString& id);
    QWidget* openSettings() { return open(settingsId); }
    // The open window of that identifier, or null. A closed one counts as gone once it is
    // deleted, or as soon as open() is asked for it again.
    QWidget* window(const QString& id) const;
    // Closes the open window of that identifier, if any.
    void close(const QString& id);

Q_SIGNALS:
    void opened(const QString& id, QWidget* window);
    void closed(const QString& id);

private:
    QHash<QString, Factory> m_factories;
    QHash<QString, QPointer<QWidget>> m_windows;
};

} // namespace kavo
