#include "Kavo/model/Studio.h"

#include "Kavo/platform/shared/KavoLog.h"
#include "Kavo/capture/SourcePicker.h"
#include "Kavo/platform/ContentPicker.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/ScreenCapture.h"
#include "Kavo/platform/task/Spawn.h"
#include "Kavo/platform/UserDefaults.h"

namespace kavo {

namespace {

constexpr double minimumWidth = 320;
constexpr double minimumHeight = 200;
const QString titleSeparator = QStringLiteral(" — ");
const QString displayPrefix = QStringLiteral("display-");

CaptureSource windowSource(const ShareableWindow& window)
{
    const QString application = window.owningApplication ? window.owningApplication->applicationName : QString();
    CaptureSource source;
    source.id = QStringLiteral("window-%1").arg(window.windowID);
    source.title = (application.isEmpty() ? QStringLiteral("App") : application) + titleSeparator + window.title;
    source.filter = ContentFilter::forWindow(window.windowID, window.frame);
    source.width = int(window.frame.width());
    source.height = int(window.frame.height());
    source.windowIDs = {window.windowID};
    return source;
}

CaptureSource displaySource(const ShareableDisplay& display)
{
    CaptureSource source;
    source.id = displayPrefix + QString::number(display.displayID);
    source.title = QStringLiteral("Entire display %1 (includes other visible apps)").arg(display.displayID);
    source.filter = ContentFilter::forDisplay(display.displayID, display.frame);
    source.width = display.width();
    source.height = display.height();
    source.displayIDs = {display.displayID};
    return source;
}

} // namespace

QList<CaptureSource> Studio::sourcesFrom(const ShareableContent& content)
{
    QList<CaptureSource> sources;
    for (const ShareableWindow& window : content.windows) {
        // No test of the owner: the application's own windows are listed like any other.
        if (window.frame.width() >= minimumWidth && window.frame.height() >= minimumHeight && !window.title.isEmpty())
            sources.append(windowSource(window));
    }
    for (const ShareableDisplay& display : content.displays)
        sources.append(displaySource(display));
    return sources;
}

QCoro::Task<void> Studio::refresh()
{
    ShareableContent content;
    try {
        content = co_await m_services.screenCapture.shareableContent(true, true);
    } catch (const std::exception& error) {
        const Error* known = dynamic_cast<const Error*>(&error);
        const QString description = describe(error);
        qCCritical(kavoLog(), "refresh failed: %s domain=%s code=%ld", qUtf8Printable(description),
                   qUtf8Printable(known ? known->domain() : QStringLiteral("unknown")), long(known ? known->code() : 0));
        setStatus(QStringLiteral("Allow Kavo to capture the X display (an X11 session with the Composite, RandR and "
                                 "XFixes extensions), then refresh. ")
                  + description);
        co_return;
    }
    setSources(sourcesFrom(content));
    if (!selectedSource())
        setSelection(QString());
    if (m_selection.isEmpty()) {
        const auto fallback = defaultSource();
        setSelection(fallback ? fallback->id : QString());
    }
    qCInfo(kavoLog(), "refresh listed %ld windows and %ld displays", long(content.windows.size()),
           long(content.displays.size()));
    // A recording's own status line (one started by hand is not connected) stays while it runs.
    if (!m_connected && !m_recording)
        setStatus(QStringLiteral("Select only the content you want to share."));
}

std::optional<CaptureSource> Studio::defaultSource() const
{
    if (const auto title = UserDefaults::stringValue(*UserDefaults::store(), lastSourceTitleKey)) {
        for (const CaptureSource& source : m_sources)
            if (source.title == *title)
                return source;
    }
    for (const CaptureSource& source : m_sources)
        if (source.id.startsWith(displayPrefix))
            return source;
    if (!m_sources.isEmpty())
        return m_sources.first();
    return std::nullopt;
}

void Studio::selectionDidChange(const QString& previous)
{
    const auto source = selectedSource();
    if (source && !m_selection.isEmpty())
        UserDefaults::store()->setValue(lastSourceTitleKey, source->title);
    qCInfo(kavoLog(), "selection changed blocker=%s", qUtf8Printable(shareBlocker().value_or(QStringLiteral("none"))));
    if (m_selection == previous)
        return;
    setPreview(QImage());
    setPreviewFailed(false);
    spawn(&Studio::previewTask, QPointer<Studio>(this));
}

QString Studio::selectedSourceName() const
{
    const auto source = selectedSource();
    if (!source)
        return QStringLiteral("the selected source");
    if (source->id.startsWith(displayPrefix))
        return QStringLiteral("Display ") + source->id.mid(displayPrefix.size());
    const qsizetype separator = source->title.indexOf(titleSeparator);
    return separator < 0 ? source->title : source->title.left(separator);
}

void Studio::chooseSource()
{
    if (m_busy || m_recording)
        return;
    setConsent(false);
    setSelection(QString());
    setSources({});
    sourcePicker().present();
}

SourcePicker& Studio::sourcePicker()
{
    if (!m_sourcePicker) {
        if (!m_services.contentPicker)
            throw std::logic_error("the model was given no content picker");
        m_sourcePicker = std::make_unique<SourcePicker>(*m_services.contentPicker);
        // The picker is the model's, so its answers never outlive it.
        m_sourcePicker->selected = [this](const CaptureSource& source) {
            if (m_recording || m_busy)
                return;
            setSources({source});
            setSelection(source.id);
            setStatus(QStringLiteral("Source selected. Approve recording and upload before sharing."));
        };
        m_sourcePicker->canceled = [this] {
            setStatus(QStringLiteral("Selection canceled. Choose a source when ready."));
        };
        m_sourcePicker->failed = [this] {
            setStatus(QStringLiteral("Could not select this source. Try another window or check that Kavo can capture "
                                     "the X display. Protected content may not be recordable."));
        };
    }
    return *m_sourcePicker;
}

} // namespace kavo
