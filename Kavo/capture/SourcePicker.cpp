#include "Kavo/capture/SourcePicker.h"

#include "Kavo/capture/CaptureGeometry.h"

#include <QApplication>
#include <QHash>
#include <QUuid>
#include <QWidget>
#include <QWindow>

namespace kavo {

namespace {

const QString demoIdentifier = QStringLiteral("demo");

// The numbers of the application's windows, in the application's window order, except the
// demo window. A window is named by its widget's objectName, or its own when it has no widget.
// Windows that were never created have no number and cannot be on screen.
QList<std::uint32_t> ownWindowsExceptDemo()
{
    QHash<const QWindow*, QString> widgetNames;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (const QWindow* window = widget->windowHandle())
            widgetNames.insert(window, widget->objectName());
    }
    QList<std::uint32_t> numbers;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->handle())
            continue;
        const QString identifier = widgetNames.value(window, window->objectName());
        if (identifier != demoIdentifier)
            numbers.append(std::uint32_t(window->winId()));
    }
    return numbers;
}

} // namespace

SourcePicker::SourcePicker(ContentPicker& picker, QObject* parent) : QObject(parent), m_picker(picker)
{
    // Queued, so that an answer from any thread is handled here on a later turn of this loop.
    connect(&m_picker, &ContentPicker::picked, this, &SourcePicker::handlePicked, Qt::QueuedConnection);
    connect(&m_picker, &ContentPicker::cancelled, this, &SourcePicker::handleCancelled, Qt::QueuedConnection);
    connect(&m_picker, &ContentPicker::failedToStart, this, &SourcePicker::handleFailed, Qt::QueuedConnection);
}

void SourcePicker::present()
{
    ContentPicker::Configuration configuration;
    configuration.allowedModes = ContentPicker::Mode::singleWindow | ContentPicker::Mode::singleDisplay;
    configuration.allowsChangingSelectedContent = false;
    configuration.excludedWindows = ownWindowsExceptDemo();
    configuration.maximumStreamCount = 1;
    m_accepting = true;
    m_picker.present(configuration);
}

void SourcePicker::handlePicked(const ContentPicker::Picked& content, bool forStream)
{
    // An answer for a stream, or one after the first, belongs to no presentation of ours.
    if (!m_accepting || forStream)
        return;
    m_accepting = false;
    const QRectF rect = content.filter.contentRect;
    const auto size = CaptureGeometry::fitted(rect.width(), rect.height(), content.pointPixelScale);
    if (!size) {
        if (failed)
            failed();
        return;
    }
    CaptureSource source;
    source.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    source.title = content.filter.kind == ContentFilter::Kind::display
        ? QStringLiteral("Selected display (includes other visible apps)")
        : QStringLiteral("Selected window");
    source.filter = content.filter;
    source.width = size->width;
    source.height = size->height;
    source.windowIDs = content.windowIDs;
    source.displayIDs = content.displayIDs;
    if (selected)
        selected(source);
}

void SourcePicker::handleCancelled(bool forStream)
{
    if (!m_accepting || forStream)
        return;
    m_accepting = false;
    if (canceled)
        canceled();
}

void SourcePicker::handleFailed()
{
    if (!m_accepting)
        return;
    m_accepting = false;
    if (failed)
        failed();
}

} // namespace kavo
