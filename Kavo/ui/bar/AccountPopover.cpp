#include "Kavo/ui/bar/AccountPopover.h"

#include "Kavo/model/Studio.h"
#include "Kavo/platform/task/Spawn.h"
#include "Kavo/ui/bar/ConsoleLink.h"
#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/PaleField.h"
#include "Kavo/ui/main/PillButton.h"
#include "Kavo/ui/main/StudioView.h"
#include "Kavo/ui/bar/LayoutSlot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

namespace kavo {

namespace {

const QString titleSeparator = QStringLiteral(" \u2014 ");

QCoro::Task<void> pairFromBar(QPointer<Studio> studio)
{
    if (!studio)
        co_return;
    if (studio->sources().isEmpty()) {
        co_await studio->refresh();
        if (!studio)
            co_return;
    }
    if (studio->selection().isEmpty()) {
        const QList<CaptureSource>& sources = studio->sources();
        const auto display = std::find_if(sources.begin(), sources.end(), &StudioView::isDisplay);
        if (display != sources.end())
            studio->setSelection(display->id);
        else if (!sources.isEmpty())
            studio->setSelection(sources.first().id);
    }
    co_await studio->pair();
}

QLabel* text(const QString& content, qreal size, Theme::Weight weight, const QColor& color, bool wraps)
{
    auto* label = new QLabel(content);
    label->setFont(Theme::sans(size, weight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    label->setWordWrap(wraps);
    return label;
}

QLineEdit* field(const QString& title)
{
    auto* edit = new PaleField(title);
    edit->setAccessibleName(title);
    return edit;
}

// The 8-point state dot.
class Dot : public QWidget {
public:
    Dot() { setFixedSize(8, 8); }
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }
    const QColor& color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

} // namespace

AccountPopover::AccountPopover(Studio& studio, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
    , m_openSettings(std::move(openSettings))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 16, 16, 16);
    m_layout->setSpacing(12);

    // Not paired: the pairing form.
    m_pairing = new QWidget;
    auto* pairing = new QVBoxLayout(m_pairing);
    pairing->setContentsMargins(0, 0, 0, 0);
    pairing->setSpacing(12);
    pairing->addWidget(text(QStringLiteral("Pair this computer"), 13, Theme::Weight::medium, Theme::ink(), false));
    m_server = field(QStringLiteral("Server"));
    pairing->addWidget(m_server);
    m_code = field(QStringLiteral("One-time code"));
    m_code->setEchoMode(QLineEdit::Password);
    pairing->addWidget(m_code);
    pairing->addWidget(text(QStringLiteral("Open the setup link from your agent or from Connections in the Kavo "
                                           "console; the computer connects by itself. Or paste the code here."),
                            11, Theme::Weight::regular, Theme::muted(), true));
    auto* pairingActions = new QHBoxLayout;
    auto* connectionsA = new PillButton(PillKind::quiet, QStringLiteral("Open Connections"));
    pairingActions->addWidget(connectionsA);
    pairingActions->addStretch();
    m_pair = new PillButton(PillKind::ink, QStringLiteral("Pair"));
    pairingActions->addWidget(m_pair);
    pairing->addLayout(pairingActions);

    // Paired: the connection.
    m_paired = new QWidget;
    auto* paired = new QVBoxLayout(m_paired);
    paired->setContentsMargins(0, 0, 0, 0);
    paired->setSpacing(12);
    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    auto* dot = new Dot;
    m_dot = dot;
    status->addWidget(dot, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    m_title = text({}, 13, Theme::Weight::medium, Theme::ink(), false);
    m_host = text({}, 11, Theme::Weight::regular, Theme::muted(), false);
    m_host->setTextFormat(Qt::PlainText);
    lines->addWidget(m_title);
    lines->addWidget(m_host);
    status->addLayout(lines, 1);
    paired->addLayout(status);
    m_sentence = text({}, 12, Theme::Weight::regular, Theme::muted(), true);
    m_sentence->setTextFormat(Qt::PlainText);
    paired->addWidget(m_sentence);
    auto* pairedActions = new QHBoxLayout;
    auto* connectionsB = new PillButton(PillKind::quiet, QStringLiteral("Open Connections"));
    pairedActions->addWidget(connectionsB);
    pairedActions->addStretch();
    auto* settings = new PillButton(PillKind::quiet, QStringLiteral("Settings"));
    pairedActions->addWidget(settings);
    paired->addLayout(pairedActions);

    m_form = std::make_unique<LayoutSlot>(*m_layout, 0, QList<QWidget*>{m_pairing, m_paired});

    connect(m_server, &QLineEdit::textEdited, &m_studio, &Studio::setServer);
    connect(m_code, &QLineEdit::textEdited, &m_studio, &Studio::setCode);
    connect(m_pair, &QAbstractButton::clicked, this, &AccountPopover::pair);
    connect(connectionsA, &QAbstractButton::clicked, this, &AccountPopover::openConnections);
    connect(connectionsB, &QAbstractButton::clicked, this, &AccountPopover::openConnections);
    connect(settings, &QAbstractButton::clicked, this, [this] {
        if (m_openSettings)
            m_openSettings();
    });
    for (const auto signal : {&Studio::pairedChanged, &Studio::connectedChanged, &Studio::recordingChanged,
                              &Studio::busyChanged, &Studio::serverChanged, &Studio::codeChanged,
                              &Studio::sourcesChanged, &Studio::selectionChanged})
        connect(&m_studio, signal, this, &AccountPopover::sync);
    sync();
}

AccountPopover::~AccountPopover() = default;

QString AccountPopover::hostLine(const QString& server)
{
    const QUrl url(server, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty())
        return url.host();
    return server;
}

QString AccountPopover::sourceName(const Studio& studio)
{
    const auto source = studio.selectedSource();
    if (!source)
        return QStringLiteral("the selected source");
    const qsizetype separator = source->title.indexOf(titleSeparator);
    return separator < 0 ? source->title : source->title.left(separator);
}

int AccountPopover::heightForWidth(int width) const
{
    return m_layout->totalHeightForWidth(width);
}

void AccountPopover::sync()
{
    const bool busy = m_studio.busy();
    m_form->setCurrent(m_studio.paired() ? m_paired : m_pairing);
    // Model to view only when the text differs, so the cursor stays where the user typed.
    if (m_server->text() != m_studio.server())
        m_server->setText(m_studio.server());
    if (m_code->text() != m_studio.code())
        m_code->setText(m_studio.code());
    m_server->setEnabled(!busy);
    m_code->setEnabled(!busy);
    m_pair->setEnabled(!m_studio.code().isEmpty() && !busy);

    auto* dot = static_cast<Dot*>(m_dot);
    if (m_studio.recording()) {
        dot->setColor(Theme::recording());
        m_title->setText(QStringLiteral("Recording"));
    } else if (m_studio.connected()) {
        dot->setColor(Theme::ready());
        m_title->setText(QStringLiteral("Connected"));
    } else {
        dot->setColor(Theme::faint());
        m_title->setText(QStringLiteral("Reconnecting…"));
    }
    m_host->setText(hostLine(m_studio.server()));
    m_sentence->setText(m_studio.connected()
                            ? QStringLiteral("Your agent can record ") + sourceName(m_studio)
                                  + QStringLiteral(" whenever it needs to. Change the source in the bar; disconnect in Settings.")
                            : QStringLiteral("Reconnecting to your agent. If this takes long, check your network or open Settings."));
}

void AccountPopover::pair()
{
    spawn(&pairFromBar, QPointer<Studio>(&m_studio));
}

void AccountPopover::openConnections()
{
    ConsoleLink::open(m_studio.consoleURL(QStringLiteral("agents")));
}

} // namespace kavo
