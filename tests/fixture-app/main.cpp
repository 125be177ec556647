#include "CrowdedWindow.h"
#include "FixtureOptions.h"
#include "FixtureReport.h"
#include "FixtureWindow.h"
#include "LinkLabel.h"
#include "StdinCommands.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace kavo::fixture;

namespace {

QString widgetName(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("-");
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    return QString::fromLatin1(widget->metaObject()->className());
}

// Reports every key press once, at the widget that receives it first (the focus widget, or
// the open pop-up menu).
class KeyWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == QApplication::activePopupWidget()
                || (!QApplication::activePopupWidget() && widget == QApplication::focusWidget())) {
                auto* key = static_cast<QKeyEvent*>(event);
                const QString chord = QKeySequence(key->keyCombination()).toString(QKeySequence::PortableText);
                report(QStringLiteral("key"), {widgetName(widget), chord, key->text()});
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Qt publishes its tree on the accessibility bus only when asked to; tests must not
    // depend on a screen reader being announced first.
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    setenv("QT_ACCESSIBILITY", "1", 1);
    // Qt 6.4 takes the bus from AT_SPI_BUS_ADDRESS but then never registers with the
    // registry, so nobody sees the tree; asked through the session bus it finds the same bus
    // and registers.
    unsetenv("AT_SPI_BUS_ADDRESS");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kavo-fixture"));
    LinkLabel::installAccessibility();

    QString error;
    const auto options = FixtureOptions::parse(app.arguments().mid(1), &error);
    if (!options) {
        std::fprintf(stderr, "kavo_fixture_app: %s\n", qPrintable(error));
        return 2;
    }

    std::unique_ptr<QWidget> window;
    FixtureWindow* fixtureWindow = nullptr;
    if (options->elements > 0) {
        window = std::make_unique<CrowdedWindow>(options->title, options->elements);
    } else {
        auto* made = new FixtureWindow(*options);
        fixtureWindow = made;
        window.reset(made);
    }
    if (options->geometry)
        window->setGeometry(*options->geometry);
    else
        window->resize(1000, 760);

    KeyWatch keys;
    app.installEventFilter(&keys);
    QObject::connect(&app, &QApplication::focusChanged, &app,
                     [](QWidget*, QWidget* now) { report(QStringLiteral("focus"), {widgetName(now)}); });

    StdinCommands commands;
    QObject::connect(&commands, &StdinCommands::command, &app, [fixtureWindow](const QString& name, const QString& argument) {
        if (name == u"quit") {
            QApplication::quit();
        } else if (fixtureWindow && name == u"open-menu") {
            if (!fixtureWindow->openMenu(argument))
                report(QStringLiteral("error"), {QStringLiteral("no menu ") + argument});
        } else if (fixtureWindow && name == u"close-menus") {
            fixtureWindow->closeMenus();
        } else {
            report(QStringLiteral("error"), {QStringLiteral("unknown command ") + name});
        }
    });

    window->show();
    // The window number is the client window's XID; tests find the window by it.
    report(QStringLiteral("ready"), {QString::number(window->winId())});
    if (fixtureWindow && !options->openMenu.isEmpty())
        QTimer::singleShot(options->openMenuDelayMs, fixtureWindow, [fixtureWindow, path = options->openMenu] {
            if (!fixtureWindow->openMenu(path))
                report(QStringLiteral("error"), {QStringLiteral("no menu ") + path});
        });
    return app.exec();
}
