#include "Kavo/app/RecorderMenu.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/model/Studio.h"
#include "Kavo/platform/task/Spawn.h"

namespace kavo {

namespace {

QString plain(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

constexpr RecorderMenu::Kind allKinds[] = {
    RecorderMenu::Kind::status,   RecorderMenu::Kind::time, RecorderMenu::Kind::source,
    RecorderMenu::Kind::showBar,  RecorderMenu::Kind::openLibrary, RecorderMenu::Kind::stop,
    RecorderMenu::Kind::separator, RecorderMenu::Kind::quit,
};

} // namespace

QString RecorderMenu::runningTime(const std::optional<QDateTime>& started, const QDateTime& now)
{
    const qint64 elapsed = started ? std::max<qint64>(0, started->msecsTo(now) / 1000) : 0;
    return QStringLiteral("%1:%2").arg(elapsed / 60).arg(elapsed % 60, 2, 10, QLatin1Char('0'));
}

QList<RecorderMenu::Item> RecorderMenu::items(const Studio& studio, const QDateTime& now)
{
    const bool canStop = studio.connected() || studio.recording();
    QList<Item> items{{Kind::status, plain(studio.status()), false}};
    if (studio.recording()) {
        items.append({Kind::time, runningTime(studio.capture().started(), now), false});
        items.append({Kind::source, plain(studio.recordingSource()), false});
    }
    items.append({Kind::showBar, QStringLiteral("Show floating bar"), true});
    items.append({Kind::openLibrary, QStringLiteral("Open library"), true});
    items.append({Kind::stop, studio.manual() ? QStringLiteral("Stop and upload") : QStringLiteral("Stop sharing"), canStop});
    items.append({Kind::separator, QString(), false});
    items.append({Kind::quit, QStringLiteral("Quit Kavo"), true});
    return items;
}

RecorderMenu::RecorderMenu(Studio& studio, Actions actions, QObject* parent)
    : QObject(parent), m_studio(studio), m_actions(std::move(actions))
{
    for (const Kind kind : allKinds) {
        QAction* action = kind == Kind::separator ? m_menu.addSeparator() : m_menu.addAction(QString());
        m_actionsByKind.append(action);
        switch (kind) {
        case Kind::showBar:
            connect(action, &QAction::triggered, this, [this] { m_studio.showBar(); });
            break;
        case Kind::openLibrary:
            connect(action, &QAction::triggered, this, [this] {
                if (m_actions.openLibrary)
                    m_actions.openLibrary();
            });
            break;
        case Kind::stop:
            // The model reads manual again when the stop runs.
            connect(action, &QAction::triggered, this,
                    [this] { spawn(&Studio::stop, &m_studio, std::optional<QString>()); });
            break;
        case Kind::quit:
            connect(action, &QAction::triggered, this, [this] {
                if (m_actions.quit)
                    m_actions.quit();
            });
            break;
        default:
            break;
        }
    }
    m_menu.setTitle(QStringLiteral("Kavo"));
    for (auto signal : {&Studio::statusChanged, &Studio::recordingChanged, &Studio::manualChanged,
                        &Studio::connectedChanged, &Studio::recordingSourceChanged})
        connect(&m_studio, signal, this, &RecorderMenu::sync);
    // The running time ticks only while someone can see it.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &RecorderMenu::sync);
    connect(&m_menu, &QMenu::aboutToShow, this, [this] {
        sync();
        m_tick.start();
    });
    connect(&m_menu, &QMenu::aboutToHide, &m_tick, &QTimer::stop);
    sync();
}

RecorderMenu::~RecorderMenu() = default;

void RecorderMenu::sync()
{
    const QList<Item> now = items(m_studio, QDateTime::currentDateTimeUtc());
    for (qsizetype i = 0; i < m_actionsByKind.size(); ++i) {
        QAction* action = m_actionsByKind.at(i);
        const Kind kind = allKinds[i];
        const auto item = std::find_if(now.begin(), now.end(), [kind](const Item& it) { return it.kind == kind; });
        action->setVisible(item != now.end());
        if (item == now.end() || kind == Kind::separator)
            continue;
        action->setText(item->text);
        action->setEnabled(item->enabled);
    }
}

} // namespace kavo
