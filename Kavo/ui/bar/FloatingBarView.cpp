#include "Kavo/ui/bar/FloatingBarView.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/model/Studio.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/task/Spawn.h"
#include "Kavo/ui/bar/AccountPopover.h"
#include "Kavo/ui/bar/BarChip.h"
#include "Kavo/ui/bar/BarDivider.h"
#include "Kavo/ui/bar/BarIconButton.h"
#include "Kavo/ui/bar/BarPopup.h"
#include "Kavo/ui/bar/BarSpinner.h"
#include "Kavo/ui/bar/BarTimerCell.h"
#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/ElidedLabel.h"
#include "Kavo/ui/main/LensMark.h"
#include "Kavo/ui/main/PillButton.h"
#include "Kavo/ui/main/StudioView.h"
#include "Kavo/ui/main/Symbol.h"
#include "Kavo/ui/main/Tooltip.h"
#include "Kavo/ui/bar/LayoutSlot.h"
#include "Kavo/ui/bar/SourcesPopover.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShowEvent>

namespace kavo {

namespace {

constexpr int sourceNameWidth = 150;
constexpr int statusWidth = 160;

QCoro::Task<void> stopTask(QPointer<Studio> studio)
{
    if (studio)
        co_await studio->stop(std::nullopt);
}

QCoro::Task<void> cancelTask(QPointer<Studio> studio)
{
    if (studio)
        co_await studio->cancelUpload();
}

QCoro::Task<void> connectTask(QPointer<Studio> studio)
{
    if (studio)
        co_await studio->autoShare();
}

QCoro::Task<void> recordTask(QPointer<Studio> studio)
{
    if (studio)
        co_await studio->recordNow();
}

// The drag handle: only a look and a help text; a press on it moves the bar.
class DragHandle : public QWidget {
public:
    DragHandle()
    {
        setFixedSize(4 + 10, 12);
        setToolTip(QStringLiteral("Drag to move"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Symbol::paint(painter, QRectF(4, 1, 10, 10), QStringLiteral("circle.grid.3x3.fill"), Theme::line());
    }
};

QWidget* row(std::initializer_list<QWidget*> items)
{
    auto* area = new QWidget;
    auto* layout = new QHBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* item : items)
        layout->addWidget(item, 0, Qt::AlignVCenter);
    return area;
}

QLabel* label(qreal size, Theme::Weight weight, const QColor& color)
{
    auto* text = new QLabel;
    text->setFont(Theme::sans(size, weight));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    text->setTextFormat(Qt::PlainText);
    return text;
}

} // namespace

FloatingBarView::FloatingBarView(Studio& studio, BarScenes scenes, QStringList arguments, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
    , m_scenes(std::move(scenes))
    , m_arguments(std::move(arguments))
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(10, 7, 10, 7);
    m_layout->setSpacing(10);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);

    m_layout->addWidget(new DragHandle, 0, Qt::AlignVCenter);
    auto* mark = new LensMark(18);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_layout->addWidget(mark, 0, Qt::AlignVCenter);
    m_layout->addWidget(new BarDivider, 0, Qt::AlignVCenter);

    m_accountChip = new BarChip;
    m_accountChip->setAccessibleName(QStringLiteral("Account"));
    m_layout->addWidget(m_accountChip, 0, Qt::AlignVCenter);
    m_sourceChip = new BarChip;
    m_sourceChip->setAccessibleName(QStringLiteral("Source"));
    m_sourceChip->setToolTip(QStringLiteral("What your agent records next"));
    m_sourceChip->setMaximumTextWidth(sourceNameWidth);
    m_layout->addWidget(m_sourceChip, 0, Qt::AlignVCenter);
    m_layout->addWidget(new BarDivider, 0, Qt::AlignVCenter);
    const int stateIndex = m_layout->count();

    // Recording.
    m_timer = new BarTimerCell(
        [this]() { return m_studio.capture().startedMonotonic(); },
        [this]() -> std::optional<std::chrono::nanoseconds> { return m_studio.services().clock.monotonic(); });
    auto* stop = new PillButton(PillKind::ink, QStringLiteral("Stop"));
    stop->setAccessibilityLabel(QStringLiteral("Stop"));
    m_stop = stop;
    m_stop->setToolTip(QStringLiteral("Stop and upload"));
    auto* recordingArea = row({m_timer, m_stop});
    // Uploading.
    m_spinner = new BarSpinner;
    m_uploadStatus = new ElidedLabel;
    m_uploadStatus->setFont(Theme::sans(12));
    m_uploadStatus->setColor(Theme::ink());
    m_uploadStatus->setMaximumWidth(statusWidth);
    auto* cancel = new PillButton(PillKind::quiet, QStringLiteral("Cancel"));
    cancel->setQuietColor(Theme::danger());
    m_cancel = cancel;
    auto* uploadingArea = row({m_spinner, m_uploadStatus, m_cancel});
    // Connected.
    m_ready = label(12, Theme::Weight::medium, Theme::muted());
    m_ready->setText(QStringLiteral("Ready"));
    auto* connectedArea = row({m_ready});
    // Paired, not connected.
    auto* connectButton = new PillButton(PillKind::ink, QStringLiteral("Connect"));
    connectButton->setAccessibilityLabel(QStringLiteral("Share selected source"));
    m_connect = connectButton;
    m_connect->setToolTip(QStringLiteral("Reconnect to your agent."));
    m_record = new BarIconButton(QStringLiteral("record.circle"), 15);
    m_record->setAccessibleName(QStringLiteral("Record now"));
    auto* pairedArea = row({m_connect, m_record});
    // Not paired.
    auto* pair = new PillButton(PillKind::ink, QStringLiteral("Pair"));
    pair->setSymbol(QStringLiteral("link"));
    m_pair = pair;
    m_pair->setToolTip(QStringLiteral("Pair this computer with your Kavo account."));
    auto* notPairedArea = row({m_pair});
    // In the order of State, which indexes them.
    m_areas = {recordingArea, uploadingArea, connectedArea, pairedArea, notPairedArea};
    m_stateSlot = std::make_unique<LayoutSlot>(*m_layout, stateIndex, QList<QWidget*>(m_areas.begin(), m_areas.end()));

    m_layout->addWidget(new BarDivider, 0, Qt::AlignVCenter);
    m_library = new BarIconButton(QStringLiteral("rectangle.stack"), 13);
    m_library->setToolTip(QStringLiteral("Library and preview"));
    m_library->setAccessibleName(QStringLiteral("Open Kavo"));
    m_layout->addWidget(m_library, 0, Qt::AlignVCenter);
    m_settings = new BarIconButton(QStringLiteral("gearshape"), 13);
    m_settings->setToolTip(QStringLiteral("Settings"));
    m_settings->setAccessibleName(QStringLiteral("Settings"));
    m_layout->addWidget(m_settings, 0, Qt::AlignVCenter);
    m_hide = new BarIconButton(QStringLiteral("xmark"), 11);
    m_hide->setToolTip(QStringLiteral("Hide the bar. Reopen it from the tray icon."));
    m_hide->setAccessibleName(QStringLiteral("Hide bar"));
    m_layout->addWidget(m_hide, 0, Qt::AlignVCenter);
    m_layout->addSpacing(2);

    connect(m_accountChip, &QAbstractButton::clicked, this, [this] { accountPopup().toggleUnder(*m_accountChip); });
    connect(m_sourceChip, &QAbstractButton::clicked, this, [this] { sourcesPopup().toggleUnder(*m_sourceChip); });
    connect(m_pair, &QAbstractButton::clicked, this, [this] {
        if (!accountOpen())
            accountPopup().openUnder(*m_accountChip);
    });
    connect(m_stop, &QAbstractButton::clicked, this, [this] { spawn(&stopTask, QPointer<Studio>(&m_studio)); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { spawn(&cancelTask, QPointer<Studio>(&m_studio)); });
    connect(m_connect, &QAbstractButton::clicked, this, [this] { spawn(&connectTask, QPointer<Studio>(&m_studio)); });
    connect(m_record, &QAbstractButton::clicked, this, [this] { spawn(&recordTask, QPointer<Studio>(&m_studio)); });
    connect(m_library, &QAbstractButton::clicked, this, [this] {
        if (m_scenes.openMain)
            m_scenes.openMain();
    });
    connect(m_settings, &QAbstractButton::clicked, this, [this] {
        if (m_scenes.openSettings)
            m_scenes.openSettings();
    });
    connect(m_hide, &QAbstractButton::clicked, this, [this] { m_studio.hideBar(); });

    for (const auto signal : {&Studio::connectedChanged, &Studio::recordingChanged, &Studio::busyChanged,
                              &Studio::pairedChanged, &Studio::uploadingChanged, &Studio::updateChanged,
                              &Studio::selectionChanged, &Studio::sourcesChanged, &Studio::codeChanged,
                              &Studio::statusChanged})
        connect(&m_studio, signal, this, &FloatingBarView::sync);
    // The panel takes the content's new size on these; it also refits on any other change
    // of the content's size.
    for (const auto signal : {&Studio::recordingChanged, &Studio::uploadingChanged, &Studio::connectedChanged,
                              &Studio::selectionChanged})
        connect(&m_studio, signal, this, [this] { m_studio.resizeBar(); });
    sync();
}

FloatingBarView::~FloatingBarView() = default;

QString FloatingBarView::sourceName(const Studio& studio)
{
    const auto source = studio.selectedSource();
    return source ? StudioView::sourceName(source) : QStringLiteral("Choose a source");
}

bool FloatingBarView::canStart(const Studio& studio)
{
    return !studio.connected() && !studio.busy() && !studio.recording() && !studio.updateRequired()
        && !studio.selection().isEmpty();
}

bool FloatingBarView::canRecord(const Studio& studio)
{
    return canStart(studio) && studio.paired();
}

FloatingBarView::State FloatingBarView::state(const Studio& studio)
{
    if (studio.recording())
        return State::recording;
    if (studio.uploading())
        return State::uploading;
    if (studio.connected())
        return State::connected;
    if (studio.paired())
        return State::paired;
    return State::notPaired;
}

bool FloatingBarView::accountOpen() const
{
    return m_accountPopup && m_accountPopup->isVisible();
}

bool FloatingBarView::sourcesOpen() const
{
    return m_sourcesPopup && m_sourcesPopup->isVisible();
}

BarPopup& FloatingBarView::accountPopup()
{
    if (!m_accountPopup)
        m_accountPopup = new BarPopup(new AccountPopover(m_studio, m_scenes.openSettings), 300, std::nullopt, window());
    return *m_accountPopup;
}

BarPopup& FloatingBarView::sourcesPopup()
{
    if (!m_sourcesPopup)
        m_sourcesPopup = new BarPopup(new SourcesPopover(m_studio, [this] { m_sourcesPopup->close(); }), 320, 360,
                                      window());
    return *m_sourcesPopup;
}

void FloatingBarView::sync()
{
    const Studio& studio = m_studio;
    const QString name = sourceName(studio);

    if (studio.recording()) {
        m_accountChip->setDot(Theme::recording());
        m_accountChip->setText(QStringLiteral("Recording"));
    } else if (studio.connected()) {
        m_accountChip->setDot(Theme::ready());
        m_accountChip->setText(QStringLiteral("Connected"));
    } else if (studio.paired()) {
        m_accountChip->setDot(Theme::faint());
        m_accountChip->setText(QStringLiteral("Reconnecting…"));
    } else {
        m_accountChip->setDot(Theme::danger());
        m_accountChip->setText(QStringLiteral("Not paired"));
    }
    m_accountChip->setToolTip(studio.paired() ? QStringLiteral("Account and agent connection")
                                              : QStringLiteral("Pair this computer with your Kavo account"));

    const auto selected = studio.selectedSource();
    m_sourceChip->setSymbol(selected && StudioView::isDisplay(*selected) ? QStringLiteral("display")
                                                                               : QStringLiteral("macwindow"));
    m_sourceChip->setText(name);
    m_sourceChip->setEnabled(!studio.recording() && !studio.busy());
    if (!m_sourceChip->isEnabled() && sourcesOpen())
        m_sourcesPopup->close();

    m_state = state(studio);
    m_stateSlot->setCurrent(m_areas[std::size_t(m_state)]);
    m_timer->setRunning(m_state == State::recording);

    m_uploadStatus->setText(studio.status());
    // Source names are window titles: shown as written, never as markup.
    m_ready->setToolTip(Tooltip::plain(QStringLiteral("Your agent can record ") + name + QStringLiteral(" whenever it needs to.")));
    m_connect->setEnabled(canStart(studio) && (studio.paired() || !studio.code().isEmpty()));
    const bool record = canRecord(studio);
    m_record->setEnabled(record);
    m_record->setSymbolColor(record ? Theme::recording() : Theme::line());
    m_record->setToolTip(Tooltip::plain(QStringLiteral("Record ") + name
                                        + QStringLiteral(" yourself. Same account and credits; your agent renders it afterwards.")));
}

void FloatingBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = bounds.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    QLinearGradient fill(bounds.topLeft(), bounds.bottomLeft());
    fill.setColorAt(0, QColor(255, 255, 255, int(0.10 * 255)));
    fill.setColorAt(1, QColor(255, 255, 255, int(0.02 * 255)));
    painter.fillPath(capsule, fill);
    QLinearGradient edge(bounds.topLeft(), bounds.bottomLeft());
    edge.setColorAt(0, QColor(255, 255, 255, int(0.95 * 255)));
    edge.setColorAt(1, QColor(255, 255, 255, int(0.35 * 255)));
    painter.setPen(QPen(QBrush(edge), 1));
    painter.drawPath(capsule);
}

void FloatingBarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        QMetaObject::invokeMethod(this, &FloatingBarView::appeared, Qt::QueuedConnection);
}

void FloatingBarView::appeared()
{
    if (m_arguments.contains(QStringLiteral("--open-library")) && m_scenes.openMain)
        m_scenes.openMain();
    if (m_arguments.contains(QStringLiteral("--open-settings")) && m_scenes.openSettings)
        m_scenes.openSettings();
}

} // namespace kavo
