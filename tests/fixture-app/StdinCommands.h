#pragma once

#include <QObject>

class QSocketNotifier;

namespace kavo::fixture {

// Reads commands from standard input, one a line, so that a test can change the window while
// it reads it: "open-menu File/Open Recent", "close-menus", "quit".
class StdinCommands : public QObject {
    Q_OBJECT
public:
    explicit StdinCommands(QObject* parent = nullptr);

Q_SIGNALS:
    void command(const QString& name, const QString& argument);

private:
    void readAvailable();

    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
};

} // namespace kavo::fixture
