#include "FixtureWindow.h"

#include "Canvas.h"
#include "FixtureReport.h"
#include "LinkLabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kavo::fixture {

namespace {

QString signedInText(const QString& fullName)
{
    return QStringLiteral("Signed in as %1").arg(fullName);
}

QString menuTitle(const QMenu* menu)
{
    return QString(menu->title()).remove(u'&');
}

// Reports a line edit's text; the password field only says how long it is.
void watchLineEdit(QLineEdit* edit)
{
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        const bool secret = edit->echoMode() != QLineEdit::Normal;
        report(QStringLiteral("text"), {edit->objectName(), secret ? QString(text.size(), u'*') : text});
    });
}

void watchButton(QAbstractButton* button)
{
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [button] { report(QStringLiteral("pressed"), {button->objectName()}); });
    if (button->isCheckable())
        QObject::connect(button, &QAbstractButton::toggled, button, [button](bool on) {
            report(QStringLiteral("toggled"), {button->objectName(), on ? QStringLiteral("1") : QStringLiteral("0")});
        });
}

void watchScrolling(QAbstractScrollArea* area)
{
    const auto scrolled = [area] {
        report(QStringLiteral("scrolled"), {area->objectName(), QString::number(area->horizontalScrollBar()->value()),
                                            QString::number(area->verticalScrollBar()->value())});
    };
    QObject::connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, area, scrolled);
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, area, scrolled);
}

QComboBox* comboBox(const QString& name, const QString& accessibleName, const QStringList& items, int current,
                    bool editable)
{
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    combo->setAccessibleName(accessibleName);
    combo->setEditable(editable);
    combo->addItems(items);
    combo->setCurrentIndex(current);
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo](int index) {
        report(QStringLiteral("selected"), {combo->objectName(), QString::number(index), combo->itemText(index)});
    });
    if (editable) {
        combo->lineEdit()->setObjectName(name + QStringLiteral("Text"));
        watchLineEdit(combo->lineEdit());
    }
    return combo;
}

} // namespace

FixtureWindow::FixtureWindow(const FixtureOptions& options)
{
    setObjectName(QStringLiteral("fixtureWindow"));
    setWindowTitle(options.title);
    buildMenus();

    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("central"));
    auto* columns = new QHBoxLayout(central);
    columns->addWidget(buildForm(options), 1);
    columns->addWidget(buildCollections(), 1);
    setCentralWidget(central);
}

QWidget* FixtureWindow::buildForm(const FixtureOptions& options)
{
    auto* box = new QGroupBox(QStringLiteral("Account"));
    box->setObjectName(QStringLiteral("account"));
    auto* form = new QFormLayout(box);

    auto* welcome = new QLabel(QStringLiteral("Welcome to the fixture"));
    welcome->setObjectName(QStringLiteral("welcome"));
    form->addRow(welcome);

    // A line of text that can be read character by character (a QLabel offers no text
    // interface to the accessibility bridge), drawn like a label.
    auto* signedIn = new QLineEdit(signedInText(options.fullName));
    signedIn->setObjectName(QStringLiteral("signedIn"));
    signedIn->setAccessibleName(signedIn->text());
    signedIn->setReadOnly(true);
    signedIn->setFrame(false);
    signedIn->setFocusPolicy(Qt::NoFocus);
    signedIn->setStyleSheet(QStringLiteral("background: transparent"));
    form->addRow(signedIn);
    // Where the name's glyphs start and how wide they are, for tests of text-range bounds.
    const QFontMetrics metrics(signedIn->font());
    report(QStringLiteral("advance"), {signedIn->objectName(),
                                       QString::number(metrics.horizontalAdvance(signedInText(QString()))),
                                       QString::number(metrics.horizontalAdvance(options.fullName))});

    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("name"));
    name->setPlaceholderText(QStringLiteral("Your name"));
    watchLineEdit(name);
    form->addRow(QStringLiteral("&Name"), name);

    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("search"));
    search->setAccessibleName(QStringLiteral("Search"));
    search->setPlaceholderText(QStringLiteral("Search"));
    search->setClearButtonEnabled(true);
    watchLineEdit(search);
    form->addRow(search);

    auto* password = new QLineEdit;
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    watchLineEdit(password);
    form->addRow(QStringLiteral("&Password"), password);

    // More lines than fit: the text scrolls.
    QString lines = QStringLiteral("First line\nSecond line");
    for (int line = 3; line <= 40; ++line)
        lines += QStringLiteral("\nLine %1").arg(line);
    // Shown but not editable: the order's number can be selected and copied.
    auto* order = new QLineEdit(QStringLiteral("A-1024"));
    order->setObjectName(QStringLiteral("order"));
    order->setReadOnly(true);
    form->addRow(QStringLiteral("&Order"), order);

    auto* notes = new QPlainTextEdit(lines);
    notes->setObjectName(QStringLiteral("notes"));
    notes->setAccessibleName(QStringLiteral("Notes"));
    notes->setFixedHeight(60);
    QObject::connect(notes, &QPlainTextEdit::textChanged, notes,
                     [notes] { report(QStringLiteral("text"), {notes->objectName(), notes->toPlainText()}); });
    form->addRow(notes);

    auto* remember = new QCheckBox(QStringLiteral("Remember me"));
    remember->setObjectName(QStringLiteral("remember"));
    watchButton(remember);
    form->addRow(remember);

    auto* everything = new QCheckBox(QStringLiteral("Select all"));
    everything->setObjectName(QStringLiteral("selectAll"));
    everything->setTristate(true);
    everything->setCheckState(Qt::PartiallyChecked);
    watchButton(everything);
    form->addRow(everything);

    // A switch: a button that stays pressed, the nearest thing a Qt Widgets toolkit has.
    auto* wifi = new QPushButton(QStringLiteral("Wi-Fi"));
    wifi->setObjectName(QStringLiteral("wifi"));
    wifi->setCheckable(true);
    watchButton(wifi);
    form->addRow(wifi);

    auto* delivery = new QGroupBox(QStringLiteral("Delivery"));
    delivery->setObjectName(QStringLiteral("delivery"));
    delivery->setAccessibleName(QStringLiteral("Delivery"));
    auto* deliveryRow = new QHBoxLayout(delivery);
    for (const auto& [objectName, text] : {std::pair {"standard", "Standard"}, {"express", "Express"}, {"pickup", "Pickup"}}) {
        auto* radio = new QRadioButton(QString::fromLatin1(text));
        radio->setObjectName(QString::fromLatin1(objectName));
        radio->setChecked(QLatin1String(objectName) == QLatin1String("standard"));
        watchButton(radio);
        deliveryRow->addWidget(radio);
    }
    form->addRow(delivery);

    form->addRow(QStringLiteral("Si&ze"),
                 comboBox(QStringLiteral("size"), QStringLiteral("Size"),
                          {QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")}, 1, false));
    form->addRow(QStringLiteral("&City"),
                 comboBox(QStringLiteral("city"), QStringLiteral("City"),
                          {QStringLiteral("Berlin"), QStringLiteral("Paris"), QStringLiteral("Rome")}, 0, true));

    auto* volume = new QSlider(Qt::Horizontal);
    volume->setObjectName(QStringLiteral("volume"));
    volume->setAccessibleName(QStringLiteral("Volume"));
    volume->setRange(0, 100);
    volume->setValue(30);
    QObject::connect(volume, &QSlider::valueChanged, volume,
                     [volume](int value) { report(QStringLiteral("value"), {volume->objectName(), QString::number(value)}); });
    form->addRow(volume);

    auto* buttons = new QHBoxLayout;
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("save"));
    watchButton(save);
    auto* remove = new QPushButton(QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("delete"));
    remove->setEnabled(false);
    watchButton(remove);
    buttons->addWidget(save);
    buttons->addWidget(remove);
    form->addRow(buttons);

    auto* links = new QHBoxLayout;
    for (const auto& [objectName, text, url] :
         {std::tuple {"help", "Help center", "https://example.com/help"}, {"privacy", "Privacy", "https://example.com/privacy"}}) {
        auto* link = new LinkLabel(QString::fromLatin1(text), QUrl(QString::fromLatin1(url)));
        link->setObjectName(QString::fromLatin1(objectName));
        QObject::connect(link, &LinkLabel::activated, link,
                         [link](const QUrl& target) { report(QStringLiteral("link"), {link->objectName(), target.toString()}); });
        links->addWidget(link);
    }
    links->addStretch();
    form->addRow(links);

    form->addRow(new Canvas);
    return box;
}

QWidget* FixtureWindow::buildCollections()
{
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("collections"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setAccessibleName(QStringLiteral("Settings"));
    for (const char* title : {"General", "Advanced", "About"}) {
        auto* page = new QLabel(QStringLiteral("%1 settings").arg(QString::fromLatin1(title)));
        page->setObjectName(QStringLiteral("page") + QString::fromLatin1(title));
        tabs->addTab(page, QString::fromLatin1(title));
    }
    tabs->setFixedHeight(80);
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [tabs](int index) {
        report(QStringLiteral("selected"), {tabs->objectName(), QString::number(index), tabs->tabText(index)});
    });
    layout->addWidget(tabs);

    auto* fruits = new QListWidget;
    fruits->setObjectName(QStringLiteral("fruits"));
    fruits->setAccessibleName(QStringLiteral("Fruits"));
    fruits->addItems({QStringLiteral("Apple"), QStringLiteral("Banana"), QStringLiteral("Cherry"), QStringLiteral("Date"),
                      QStringLiteral("Elderberry"), QStringLiteral("Fig"), QStringLiteral("Grape"), QStringLiteral("Honeydew"),
                      QStringLiteral("Kiwi"), QStringLiteral("Lemon"), QStringLiteral("Mango"), QStringLiteral("Nectarine")});
    fruits->setFixedHeight(110);
    QObject::connect(fruits, &QListWidget::currentRowChanged, fruits, [fruits](int row) {
        report(QStringLiteral("selected"), {fruits->objectName(), QString::number(row), row >= 0 ? fruits->item(row)->text() : QString()});
    });
    QObject::connect(fruits, &QListWidget::itemSelectionChanged, fruits, [fruits] {
        QStringList selected;
        for (const QListWidgetItem* item : fruits->selectedItems())
            selected.append(item->text());
        report(QStringLiteral("selection"), {fruits->objectName(), selected.join(u',')});
    });
    watchScrolling(fruits);
    layout->addWidget(fruits);

    const QList<QStringList> invoices = {{QStringLiteral("Invoice 42"), QStringLiteral("Paid"), QStringLiteral("120.00")},
                                         {QStringLiteral("Invoice 43"), QStringLiteral("Open"), QStringLiteral("75.50")},
                                         {QStringLiteral("Invoice 44"), QStringLiteral("Open"), QStringLiteral("9.99")},
                                         {QStringLiteral("Invoice 45"), QStringLiteral("Overdue"), QStringLiteral("310.00")}};
    auto* table = new QTableWidget(int(invoices.size()), 3);
    table->setObjectName(QStringLiteral("invoices"));
    table->setAccessibleName(QStringLiteral("Invoices"));
    table->setHorizontalHeaderLabels({QStringLiteral("Invoice"), QStringLiteral("Status"), QStringLiteral("Amount")});
    for (int row = 0; row < invoices.size(); ++row)
        for (int column = 0; column < 3; ++column)
            table->setItem(row, column, new QTableWidgetItem(invoices[row][column]));
    table->setFixedHeight(150);
    QObject::connect(table, &QTableWidget::currentCellChanged, table, [table](int row, int column) {
        report(QStringLiteral("cell"), {table->objectName(), QString::number(row), QString::number(column)});
    });
    watchScrolling(table);
    layout->addWidget(table);

    // Content larger than its view in both directions, with something to find at the far end.
    auto* gallery = new QScrollArea;
    gallery->setObjectName(QStringLiteral("gallery"));
    gallery->setAccessibleName(QStringLiteral("Gallery"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("galleryContent"));
    content->setFixedSize(1200, 900);
    auto* topLeft = new QLabel(QStringLiteral("Top left corner"), content);
    topLeft->setObjectName(QStringLiteral("topLeft"));
    topLeft->move(10, 10);
    auto* far = new QPushButton(QStringLiteral("Far button"), content);
    far->setObjectName(QStringLiteral("far"));
    far->move(1050, 840);
    watchButton(far);
    gallery->setWidget(content);
    gallery->setFixedHeight(180);
    watchScrolling(gallery);
    layout->addWidget(gallery);

    // A view without scroll bars that still scrolls by the wheel, as overlay-scrolling views do.
    auto* feed = new QScrollArea;
    feed->setObjectName(QStringLiteral("feed"));
    feed->setAccessibleName(QStringLiteral("Feed"));
    feed->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    feed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QStringList entries;
    for (int i = 1; i <= 40; ++i)
        entries.append(QStringLiteral("Feed entry %1").arg(i));
    auto* feedContent = new QLabel(entries.join(u'\n'));
    feedContent->setObjectName(QStringLiteral("feedContent"));
    feed->setWidget(feedContent);
    feed->setFixedHeight(90);
    watchScrolling(feed);
    layout->addWidget(feed);

    layout->addStretch();
    return column;
}

void FixtureWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("New"));
    file->addAction(QStringLiteral("Open…"));
    QMenu* recent = file->addMenu(QStringLiteral("Open Recent"));
    recent->addAction(QStringLiteral("report.txt"));
    recent->addAction(QStringLiteral("notes.txt"));
    file->addSeparator();
    file->addAction(QStringLiteral("Close"));

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("Undo"));
    edit->addAction(QStringLiteral("Copy"));
    edit->addAction(QStringLiteral("Paste"));

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* sidebar = view->addAction(QStringLiteral("Show Sidebar"));
    sidebar->setCheckable(true);

    for (QMenu* menu : {file, recent, edit, view})
        watchMenu(menu);
}

void FixtureWindow::watchMenu(QMenu* menu)
{
    connect(menu, &QMenu::aboutToShow, this, [menu] { report(QStringLiteral("menu-opened"), {menuTitle(menu)}); });
    connect(menu, &QMenu::aboutToHide, this, [menu] { report(QStringLiteral("menu-closed"), {menuTitle(menu)}); });
    // Sub-menus pass their actions' triggers up to the parent menu too; report only the menu
    // that holds the action.
    connect(menu, &QMenu::triggered, this, [menu](QAction* action) {
        if (menu->actions().contains(action) && !action->menu())
            report(QStringLiteral("menu-triggered"), {QString(action->text()).remove(u'&')});
    });
}

QMenu* FixtureWindow::topMenu(const QString& title) const
{
    for (QAction* action : menuBar()->actions())
        if (action->menu() && menuTitle(action->menu()) == title)
            return action->menu();
    return nullptr;
}

bool FixtureWindow::openMenu(const QString& path)
{
    const QStringList titles = path.split(u'/');
    QMenu* menu = topMenu(titles.value(0));
    if (!menu)
        return false;
    QList<QAction*> chain;
    QMenu* current = menu;
    for (qsizetype i = 1; i < titles.size(); ++i) {
        QAction* found = nullptr;
        for (QAction* action : current->actions())
            if (action->menu() && menuTitle(action->menu()) == titles[i])
                found = action;
        if (!found)
            return false;
        chain.append(found);
        current = found->menu();
    }
    menuBar()->setActiveAction(menu->menuAction());
    // Each sub-menu opens beside its item once the menu holding it is on screen, as after a hover.
    QMenu* parentMenu = menu;
    int delay = 0;
    for (QAction* action : chain) {
        delay += 150;
        QTimer::singleShot(delay, parentMenu, [parentMenu, action] {
            const QRect item = parentMenu->actionGeometry(action);
            action->menu()->popup(parentMenu->mapToGlobal(item.topRight()));
        });
        parentMenu = action->menu();
    }
    return true;
}

void FixtureWindow::closeMenus()
{
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

} // namespace kavo::fixture
