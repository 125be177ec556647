#include "Kavo/control/VisualOutline.h"

#include "Kavo/control/InputError.h"
#include "Kavo/control/OutlineText.h"
#include "Kavo/platform/Accessibility.h"
#include "Kavo/platform/AppInfo.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/ScreenCapture.h"
#include "Kavo/platform/task/SerialQueue.h"
#include "Kavo/platform/TextRecognizer.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kavo {

namespace {

// Where a screenshot's outcome goes. Shared by the waiter and the task that takes the
// screenshot: a task that answers after the waiter gave up still writes here.
struct ScreenshotHolder {
    std::mutex mutex;
    std::condition_variable signalled;
    bool done = false;
    QImage image;
    std::exception_ptr error = std::make_exception_ptr(InputError::notFound(QStringLiteral("screenshot")));
};

// Screenshot tasks run on a thread of their own that has an event loop: the thread that
// wants the image blocks while it waits, and a late task may outlive the wait that started it.
// It lives as long as the process: a late task may still be suspended on it at exit, and after
// the application object has gone its loop could no longer be told to stop.
SerialQueue& screenshotThread()
{
    static SerialQueue* const queue =
        new SerialQueue(QString::fromLatin1(AppInfo::id) + QStringLiteral(".visual-screenshots"));
    return *queue;
}

QCoro::Task<void> takeScreenshot(ScreenCapture* capture, std::uint32_t windowID,
                                 std::shared_ptr<ScreenshotHolder> holder)
{
    QImage image;
    std::exception_ptr error;
    try {
        // Windows that are not on screen are listed too, so a minimised window is told from
        // a closed one.
        const ShareableContent content = co_await capture->shareableContent(true, false);
        const ShareableWindow* listed = content.window(windowID);
        if (!listed)
            throw InputError::notFound(QStringLiteral("window"));
        // A minimised window has no pixels on X11: its image is gone until it is mapped again.
        if (!listed->onScreen)
            throw InputError::notFound(QStringLiteral("window on screen"));
        const QRectF frame = listed->frame;
        // The window alone, as the capture services compose it, never the screen where it
        // lies: other applications' windows over it must not be read. Points are pixels here.
        StreamConfiguration configuration;
        configuration.width = std::max(1, int(frame.width()));
        configuration.height = std::max(1, int(frame.height()));
        configuration.pixelFormat = PixelFormat::bgra;
        configuration.showsCursor = false;
        image = co_await capture->screenshot(ContentFilter::forWindow(windowID, frame), configuration);
    } catch (...) {
        error = std::current_exception();
    }
    {
        // The holder starts as "not found: screenshot", which a null image leaves in place.
        std::lock_guard lock(holder->mutex);
        if (error) {
            holder->error = error;
        } else if (!image.isNull()) {
            holder->image = image;
            holder->error = nullptr;
        }
        holder->done = true;
    }
    holder->signalled.notify_all();
}

// Halves go away from zero.
qint64 rounded(double value) { return qint64(std::round(value)); }

qsizetype wordCount(const QString& text) { return text.split(u' ', Qt::SkipEmptyParts).size(); }

} // namespace

VisualOutline::VisualOutline(ScreenCapture& capture, TextRecognizer& recognizer, Accessibility& accessibility,
                             const IdentityDetector& identity, std::chrono::milliseconds screenshotLimit)
    : m_capture(capture),
      m_recognizer(recognizer),
      m_accessibility(accessibility),
      m_identity(identity),
      m_screenshotLimit(screenshotLimit)
{
}

const QSet<QString>& VisualOutline::canvasApps()
{
    // The Linux desktop clients of canvas tools, by their desktop-file ids.
    static const QSet<QString> apps{
        QStringLiteral("figma-linux"),           // Figma (the desktop client for Linux)
        QStringLiteral("drawio"),                // draw.io desktop
        QStringLiteral("org.inkscape.Inkscape"), // Inkscape
        QStringLiteral("gimp"),                  // GIMP
        QStringLiteral("org.kde.krita"),         // Krita
    };
    return apps;
}

QImage VisualOutline::capture(std::uint32_t windowID) const
{
    auto holder = std::make_shared<ScreenshotHolder>();
    ScreenCapture* service = &m_capture;
    screenshotThread().async([service, windowID, holder] {
        // Dropped here: the task finishes by itself and keeps the holder alive.
        takeScreenshot(service, windowID, holder);
    });
    std::unique_lock lock(holder->mutex);
    if (!holder->signalled.wait_for(lock, m_screenshotLimit, [&] { return holder->done; }))
        throw InputError::notFound(QStringLiteral("screenshot in time"));
    if (holder->error)
        std::rethrow_exception(holder->error);
    return holder->image;
}

QList<RecognizedLine> VisualOutline::recognize(const QImage& image, const QRectF& window) const
{
    const QList<TextObservation> observations = m_recognizer.recognize(image);
    if (image.width() < 1 || image.height() < 1)
        return {};
    // The image shows exactly the window; its real size maps its pixels onto the frame.
    const double across = window.width() / image.width();
    const double down = window.height() / image.height();
    QList<RecognizedLine> lines;
    for (const TextObservation& observation : observations) {
        if (observation.confidence < leastConfidence)
            continue;
        QString text = observation.text.trimmed();
        if (text.isEmpty())
            continue;
        const QRectF& box = observation.box;
        lines.append(RecognizedLine{std::move(text), QRectF(window.x() + box.x() * across, window.y() + box.y() * down,
                                                            box.width() * across, box.height() * down)});
    }
    return lines;
}

OutlineSnapshot VisualOutline::augment(OutlineSnapshot snapshot, std::uint32_t windowID, qint32 pid, bool force) const
{
    QList<QRectF> content;
    for (const auto& [reference, target] : snapshot.targets) {
        if (target.role != u"menubaritem")
            content.append(target.frame);
    }
    // A web page with a few targets shows its content to the accessibility service already.
    if (!force && content.size() >= 3 && snapshot.web)
        return snapshot;

    QList<RecognizedLine> lines;
    try {
        lines = recognize(capture(windowID), snapshot.window);
    } catch (const std::exception&) {
        // Nothing is logged or retried: the next read of the window tries again.
        return snapshot;
    }
    if (lines.isEmpty())
        return snapshot;
    return merged(std::move(snapshot), lines, content, pid);
}

OutlineSnapshot VisualOutline::merged(OutlineSnapshot snapshot, const QList<RecognizedLine>& lines,
                                      const QList<QRectF>& content, qint32 pid) const
{
    static const QString button = QStringLiteral("button");
    static const QString textRole = QStringLiteral("text");
    const QRectF window = snapshot.window;
    const AXElement application = m_accessibility.application(pid);

    int added = 0;
    for (const RecognizedLine& line : lines) {
        if (added >= targetLimit)
            break;
        const QPointF centre = line.frame.center();
        // Only what the accessibility service gave counts as covering a line.
        const bool covered = std::any_of(content.begin(), content.end(), [&](const QRectF& frame) {
            return frame.adjusted(-4, -4, 4, 4).contains(centre);
        });
        if (covered)
            continue;
        const QString reference = QStringLiteral("ref_") + QString::number(++snapshot.elements);
        const QString shown = OutlineText::prefix(line.text, rowCharacters);
        const QString& role = wordCount(shown) <= 5 ? button : textRole;
        // Put together piece by piece: a line may read "%1" and must not be taken for a marker.
        snapshot.outline += QStringLiteral("\n  [") + reference + QStringLiteral("] ") + role + u' '
            + OutlineText::json(shown) + QStringLiteral(" visual \u2014 visible at (")
            + QString::number(rounded(centre.x() - window.left())) + u','
            + QString::number(rounded(centre.y() - window.top())) + QStringLiteral(") window points");
        snapshot.targets[reference] =
            OutlineTarget{application, line.frame, role, false, OutlineText::label(role, line.text), true};
        ++added;
    }

    // Every line read, covered or beyond the target limit too.
    QStringList texts;
    texts.reserve(lines.size());
    for (const RecognizedLine& line : lines)
        texts.append(line.text);
    QString text = snapshot.text;
    if (!text.isEmpty())
        text += u'\n';
    text += texts.join(u'\n');
    snapshot.text = OutlineText::prefix(text, textLimit);

    for (const RecognizedLine& line : lines) {
        if (!m_identity.showsIdentity({{QStringLiteral("AXValue"), AXValue(line.text)}}))
            continue;
        const QRectF shown = line.frame.adjusted(-3, -2, 3, 2).intersected(window);
        if (!shown.isEmpty() && shown.width() >= 2 && shown.height() >= 2)
            snapshot.identity.append(shown.translated(-window.topLeft()));
    }
    return snapshot;
}

} // namespace kavo
