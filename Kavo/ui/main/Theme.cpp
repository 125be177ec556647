#include "Kavo/ui/main/Theme.h"

#include "Kavo/ui/main/FocusRing.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyleFactory>
#include <QToolTip>

namespace kavo {

namespace {

constexpr qreal fallbackDpi = 96.0;

// Puts the light palette back whenever the platform (a theme or colour-scheme change) or
// anyone else replaces the application's palette: no dark colour may reach a Kavo widget.
class PaletteKeeper : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp
            && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)
            && !m_applying && QGuiApplication::palette() != Theme::palette()) {
            m_applying = true;
            QApplication::setPalette(Theme::palette());
            QToolTip::setPalette(Theme::palette());
            m_applying = false;
        }
        return false;
    }

private:
    bool m_applying = false;
};

bool& fontsRegistered()
{
    static bool registered = false;
    return registered;
}

} // namespace

QString Theme::faceName(Weight weight)
{
    return weight >= Weight::medium ? QStringLiteral("IBMPlexSans-Medium") : QStringLiteral("IBMPlexSans-Regular");
}

QString Theme::styleName(Weight weight)
{
    return weight >= Weight::medium ? QStringLiteral("Medium") : QStringLiteral("Regular");
}

qreal Theme::pointSize(qreal size, qreal logicalDpi)
{
    return size * 72.0 / (logicalDpi > 0 ? logicalDpi : fallbackDpi);
}

bool Theme::facesAvailable()
{
    static const bool available = [] {
        registerFonts();
        const QStringList styles = QFontDatabase::styles(family);
        return styles.contains(QStringLiteral("Regular")) && styles.contains(QStringLiteral("Medium"));
    }();
    return available;
}

QFont Theme::sans(qreal size, Weight weight)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInch() : fallbackDpi;
    QFont font;
    if (facesAvailable()) {
        font = QFont(family);
        font.setStyleName(styleName(weight));
        font.setWeight(weight >= Weight::medium ? QFont::Medium : QFont::Normal);
    } else {
        font = QFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        font.setWeight(QFont::Normal);
    }
    font.setPointSizeF(pointSize(size, dpi));
    font.setKerning(true);
    return font;
}

QPalette Theme::palette()
{
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, bg());
        palette.setColor(group, QPalette::WindowText, ink());
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::AlternateBase, window());
        palette.setColor(group, QPalette::Text, ink());
        palette.setColor(group, QPalette::Button, window());
        palette.setColor(group, QPalette::ButtonText, ink());
        palette.setColor(group, QPalette::BrightText, Qt::white);
        palette.setColor(group, QPalette::Highlight, accent());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::ToolTipBase, Qt::white);
        palette.setColor(group, QPalette::ToolTipText, ink());
        palette.setColor(group, QPalette::PlaceholderText, faint());
        palette.setColor(group, QPalette::Link, accent());
        palette.setColor(group, QPalette::LinkVisited, accent());
        palette.setColor(group, QPalette::Light, Qt::white);
        palette.setColor(group, QPalette::Midlight, hair());
        palette.setColor(group, QPalette::Mid, line());
        palette.setColor(group, QPalette::Dark, faint());
        palette.setColor(group, QPalette::Shadow, shadow());
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, faint());
    palette.setColor(QPalette::Disabled, QPalette::Text, faint());
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, faint());
    return palette;
}

void Theme::registerFonts()
{
    if (fontsRegistered())
        return;
    fontsRegistered() = true;
    const QDir fonts(QStringLiteral(":/kavo/fonts"));
    for (const QString& name : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(fonts.filePath(name));
}

void Theme::apply(QApplication& application)
{
    registerFonts();
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(palette());
    QToolTip::setPalette(palette());
    QApplication::setFont(sans(13));
    FocusRing::watchFocus();
    static QPointer<PaletteKeeper> keeper;
    if (!keeper) {
        keeper = new PaletteKeeper(&application);
        application.installEventFilter(keeper);
    }
}

} // namespace kavo
