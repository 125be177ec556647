#include "Kavo/ui/main/StudioSidebar.h"

#include "Kavo/model/Studio.h"
#include "Kavo/platform/task/Spawn.h"
#include "Kavo/ui/main/AccountCard.h"
#include "Kavo/ui/main/IconButton.h"
#include "Kavo/ui/main/LensMark.h"
#include "Kavo/ui/main/PillButton.h"
#include "Kavo/ui/main/PlainLabel.h"
#include "Kavo/ui/main/SettingsLink.h"
#include "Kavo/ui/main/SourceRow.h"
#include "Kavo/ui/main/StudioView.h"
#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/WindowRouter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <functional>

namespace kavo {

namespace {

// A 1 px rule in hair.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::hair());
    }
};

QLabel* caption(const QString& text, int top, QWidget* parent)
{
    QLabel* label = PlainLabel::make(text, Theme::sans(11, Theme::Weight::medium), Theme::muted(), parent);
    // The rows keep room for their focus ring; the caption lines up with the rows' faces.
    label->setContentsMargins(10 + SourceRow::spill, top, 10 + SourceRow::spill, 2);
    return label;
}

} // namespace

StudioSidebar::StudioSidebar(StudioView& view, QWidget* parent)
    : StudioCard(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(width + spill().left() + spill().right());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 1. The product mark.
    auto* mark = new QHBoxLayout;
    mark->setContentsMargins(18, 34, 18, 18);
    mark->setSpacing(8);
    mark->addWidget(new LensMark(22, this), 0, Qt::AlignVCenter);
    QLabel* word = PlainLabel::make(QStringLiteral("kavo"), Theme::sans(19, Theme::Weight::medium), Theme::ink(), this);
    QFont wordFont = word->font();
    wordFont.setLetterSpacing(QFont::AbsoluteSpacing, -1.1);
    word->setFont(wordFont);
    mark->addWidget(word, 0, Qt::AlignVCenter);
    mark->addStretch(1);
    column->addLayout(mark);

    // 2. The account card.
    m_account = new AccountCard(view.studio(), this);
    auto* account = new QVBoxLayout;
    account->setContentsMargins(10, 0, 10, 18);
    account->addWidget(m_account);
    column->addLayout(account);

    // 3. The sources' header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 0, 18 - IconButton::spill, 8);
    header->addWidget(PlainLabel::make(QStringLiteral("What to record"), Theme::sans(13, Theme::Weight::medium), Theme::ink(), this),
                      0, Qt::AlignBottom);
    header->addStretch(1);
    m_refresh = new IconButton(QStringLiteral("arrow.clockwise"), 11, Theme::muted(), this);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setPadding(1);
    m_refresh->setAccessibleName(QStringLiteral("Refresh"));
    m_refresh->setToolTip(QStringLiteral("Refresh the list"));
    header->addWidget(m_refresh, 0, Qt::AlignBottom);
    column->addLayout(header);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { spawn(&Studio::refresh, &m_view.studio()); });

    // 4. The source list, taking the height the other blocks leave.
    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("sources"));
    m_list->setAccessibleName(QStringLiteral("Sources"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->viewport()->setAutoFillBackground(false);
    m_listContent = new QWidget;
    m_listContent->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listContent);
    m_listLayout->setContentsMargins(8 - SourceRow::spill, 0, 8 - SourceRow::spill, 0);
    m_listLayout->setSpacing(2 - 2 * SourceRow::spill);
    m_empty = PlainLabel::make(QStringLiteral("No windows listed"), Theme::sans(12), Theme::muted(), m_listContent);
    m_empty->setObjectName(QStringLiteral("noSources"));
    m_empty->setContentsMargins(8 + SourceRow::spill, 4, 8 + SourceRow::spill, 0);
    m_empty->setToolTip(QStringLiteral("Refresh, or choose a window with the system picker."));
    m_windowsCaption = caption(QStringLiteral("Windows"), 4, m_listContent);
    m_windowsCaption->setObjectName(QStringLiteral("windowsCaption"));
    m_displaysCaption = caption(QStringLiteral("Displays"), 14, m_listContent);
    m_displaysCaption->setObjectName(QStringLiteral("displaysCaption"));
    m_listLayout->addWidget(m_empty);
    m_listLayout->addWidget(m_windowsCaption);
    m_listLayout->addWidget(m_displaysCaption);
    m_listLayout->addStretch(1);
    m_list->setWidget(m_listContent);
    // The scroll area fills its widget by default; the card shows through.
    m_listContent->setAutoFillBackground(false);
    column->addWidget(m_list, 1);

    // 5. The system picker.
    m_picker = new PillButton(PillKind::glass, QStringLiteral("Choose another window\u2026"), this);
    m_picker->setObjectName(QStringLiteral("choosePicker"));
    m_picker->setAccessibilityLabel(QStringLiteral("Choose window or display"));
    const QMargins pickerSpill = m_picker->spill();
    auto* picker = new QHBoxLayout;
    picker->setContentsMargins(18 - pickerSpill.left(), 10 - pickerSpill.top(), 18 - pickerSpill.right(), 14 - pickerSpill.bottom());
    picker->addWidget(m_picker);
    picker->addStretch(1);
    column->addLayout(picker);
    connect(m_picker, &QAbstractButton::clicked, this, [this] { m_view.studio().chooseSource(); });

    // 6. The divider.
    auto* divider = new QHBoxLayout;
    divider->setContentsMargins(10, 0, 10, 0);
    divider->addWidget(new Divider(this));
    column->addLayout(divider);

    // 7. The footer.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18 - SettingsLink::spill, 12 - SettingsLink::spill, 18, 12 - SettingsLink::spill);
    m_settings = new SettingsLink(this);
    m_settings->setObjectName(QStringLiteral("settings"));
    footer->addWidget(m_settings, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    m_version = PlainLabel::make(Studio::appVersion() + QStringLiteral(" beta"), Theme::sans(11), Theme::faint(), this);
    m_version->setObjectName(QStringLiteral("version"));
    footer->addWidget(m_version, 0, Qt::AlignVCenter);
    column->addLayout(footer);
    connect(m_settings, &QAbstractButton::clicked, this, [this] {
        if (WindowRouter* router = m_view.router())
            router->openSettings();
    });
}

QList<SourceRow*> StudioSidebar::rows() const
{
    return m_windowRows + m_displayRows;
}

void StudioSidebar::sync()
{
    const Studio& studio = m_view.studio();
    m_account->sync();
    syncRows();
    const bool locked = studio.connected() || studio.busy();
    m_refresh->setEnabled(!locked);
    m_list->setEnabled(!locked && !studio.recording());
    m_picker->setEnabled(!locked && !studio.recording());
}

void StudioSidebar::syncRows()
{
    const Studio& studio = m_view.studio();
    const QList<CaptureSource> windows = StudioView::windows(studio.sources());
    const QList<CaptureSource> displays = StudioView::displays(studio.sources());

    // Rows are kept and refilled in place, so a list that did not change keeps its focus.
    // Window rows go before the displays' caption, display rows before the closing stretch.
    auto fill = [&](QList<SourceRow*>& rows, const QList<CaptureSource>& sources, const std::function<int()>& insertAt) {
        while (rows.size() > sources.size())
            delete rows.takeLast();
        for (qsizetype i = 0; i < sources.size(); ++i) {
            const bool selected = sources[i].id == studio.selection();
            if (i < rows.size()) {
                rows[i]->setSource(sources[i]);
                rows[i]->setSelected(selected);
                continue;
            }
            auto* row = new SourceRow(sources[i], selected, m_listContent);
            connect(row, &SourceRow::choose, this, [this, row] {
                // Written through the setter even when already selected: the model's own
                // handling runs.
                m_view.studio().setSelection(row->source().id);
            });
            rows.append(row);
            m_listLayout->insertWidget(insertAt(), row);
            row->show();
        }
    };
    fill(m_windowRows, windows, [this] { return m_listLayout->indexOf(m_displaysCaption); });
    fill(m_displayRows, displays, [this] { return m_listLayout->count() - 1; });

    m_empty->setVisible(studio.sources().isEmpty());
    m_windowsCaption->setVisible(!windows.isEmpty());
    m_displaysCaption->setVisible(!displays.isEmpty());

    // Tab reaches the rows in reading order, between the refresh and the picker buttons.
    QWidget* previous = m_refresh;
    for (SourceRow* row : rows()) {
        QWidget::setTabOrder(previous, row);
        previous = row;
    }
    QWidget::setTabOrder(previous, m_picker);
}

} // namespace kavo
