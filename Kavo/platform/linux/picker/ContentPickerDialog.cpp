#include "Kavo/platform/linux/picker/ContentPickerDialog.h"

#include "Kavo/platform/shared/KavoLog.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/ScreenCapture.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavo {

namespace {

enum ItemRole {
    kindRole = Qt::UserRole,
    idRole,
};

enum class ItemKind {
    window = 1,
    display = 2,
};

QString windowLabel(const ShareableWindow& window)
{
    QString application = window.owningApplication ? window.owningApplication->applicationName : QString();
    if (application.isEmpty())
        application = QStringLiteral("App");
    const QString title = window.title.isEmpty() ? QStringLiteral("Window") : window.title;
    return application + QStringLiteral(" - ") + title;
}

QString displayLabel(const ShareableDisplay& display)
{
    return QStringLiteral("Entire display %1 (%2 \u00d7 %3)").arg(display.displayID).arg(display.width()).arg(display.height());
}

void addHeading(QListWidget& list, const QString& text)
{
    auto* item = new QListWidgetItem(text, &list);
    item->setFlags(Qt::NoItemFlags);
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
}

void addEntry(QListWidget& list, const QString& text, ItemKind kind, std::uint32_t id)
{
    auto* item = new QListWidgetItem(text, &list);
    item->setData(kindRole, int(kind));
    item->setData(idRole, qulonglong(id));
}

} // namespace

ContentPickerDialog::ContentPickerDialog(ScreenCapture& capture, QObject* parent)
    : ContentPicker(parent), m_capture(capture)
{
}

ContentPickerDialog::~ContentPickerDialog()
{
    if (m_dialog) {
        m_dialog->disconnect(this);
        delete m_dialog;
    }
}

void ContentPickerDialog::present(const Configuration& configuration)
{
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    if (m_listing)
        return;
    m_listing = true;
    list(QPointer(this), configuration);
}

QCoro::Task<void> ContentPickerDialog::list(QPointer<ContentPickerDialog> self, Configuration configuration)
{
    std::optional<ShareableContent> content;
    try {
        content = co_await self->m_capture.shareableContent(/*excludingDesktopWindows=*/true,
                                                            /*onScreenWindowsOnly=*/true);
    } catch (...) {
        qCWarning(kavoLog()) << "picker listing failed:" << describe(std::current_exception());
    }
    if (!self)
        co_return;
    self->m_listing = false;
    if (!content) {
        Q_EMIT self->failedToStart();
        co_return;
    }
    self->show(*content, configuration);
}

void ContentPickerDialog::show(const ShareableContent& content, const Configuration& configuration)
{
    m_listed = {};
    if (configuration.allowedModes.testFlag(Mode::singleWindow)) {
        for (const ShareableWindow& window : content.windows) {
            if (window.onScreen && !configuration.excludedWindows.contains(window.windowID))
                m_listed.windows.append(window);
        }
    }
    if (configuration.allowedModes.testFlag(Mode::singleDisplay))
        m_listed.displays = content.displays;

    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("kavoContentPicker"));
    dialog->setWindowTitle(QStringLiteral("Share with Kavo"));
    dialog->resize(520, 420);

    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("Choose a window or a display to share."), dialog));

    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("sources"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    if (!m_listed.windows.isEmpty()) {
        addHeading(*list, QStringLiteral("Windows"));
        for (const ShareableWindow& window : m_listed.windows)
            addEntry(*list, windowLabel(window), ItemKind::window, window.windowID);
    }
    if (!m_listed.displays.isEmpty()) {
        addHeading(*list, QStringLiteral("Displays"));
        for (const ShareableDisplay& display : m_listed.displays)
            addEntry(*list, displayLabel(display), ItemKind::display, display.displayID);
    }
    layout->addWidget(list);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
    QPushButton* share = buttons->addButton(QStringLiteral("Share"), QDialogButtonBox::AcceptRole);
    share->setObjectName(QStringLiteral("share"));
    share->setDefault(true);
    share->setEnabled(false);
    layout->addWidget(buttons);

    connect(list, &QListWidget::itemSelectionChanged, share,
            [list, share] { share->setEnabled(!list->selectedItems().isEmpty()); });
    connect(list, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::finished, this, &ContentPickerDialog::finish);

    m_dialog = dialog;
    // show(), not exec(): the answer comes through finished, with no nested event loop.
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void ContentPickerDialog::finish(int result)
{
    QDialog* dialog = m_dialog;
    m_dialog = nullptr;
    if (!dialog)
        return;
    std::optional<Picked> content;
    const auto* list = dialog->findChild<QListWidget*>(QStringLiteral("sources"));
    const QList<QListWidgetItem*> chosen = list ? list->selectedItems() : QList<QListWidgetItem*>();
    if (result == QDialog::Accepted && !chosen.isEmpty()) {
        const auto kind = ItemKind(chosen.first()->data(kindRole).toInt());
        const auto id = std::uint32_t(chosen.first()->data(idRole).toULongLong());
        if (kind == ItemKind::window) {
            if (const ShareableWindow* window = m_listed.window(id))
                content = Picked{ContentFilter::forWindow(id, window->frame), 1, {id}, {}};
        } else if (const ShareableDisplay* display = m_listed.display(id)) {
            content = Picked{ContentFilter::forDisplay(id, display->frame), 1, {}, {id}};
        }
    }
    dialog->deleteLater();
    if (content)
        Q_EMIT picked(*content, false);
    else
        Q_EMIT cancelled(false);
}

} // namespace kavo
