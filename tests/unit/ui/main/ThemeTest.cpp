#include "Kavo/ui/main/Theme.h"

#include <QFontInfo>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <gtest/gtest.h>

namespace kavo {
namespace {

TEST(ThemeTest, weightPicksOneOfTwoFaces)
{
    struct Case {
        Theme::Weight weight;
        const char* face;
    };
    const Case cases[] = {
        {Theme::Weight::ultraLight, "IBMPlexSans-Regular"}, {Theme::Weight::thin, "IBMPlexSans-Regular"},
        {Theme::Weight::light, "IBMPlexSans-Regular"},      {Theme::Weight::regular, "IBMPlexSans-Regular"},
        {Theme::Weight::medium, "IBMPlexSans-Medium"},      {Theme::Weight::semibold, "IBMPlexSans-Medium"},
        {Theme::Weight::bold, "IBMPlexSans-Medium"},        {Theme::Weight::heavy, "IBMPlexSans-Medium"},
        {Theme::Weight::black, "IBMPlexSans-Medium"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Theme::faceName(c.weight), QString::fromLatin1(c.face)) << int(c.weight);
}

TEST(ThemeTest, heavierWeightsDrawExactlyTheMediumFont)
{
    const QFont medium = Theme::sans(13, Theme::Weight::medium);
    for (Theme::Weight weight : {Theme::Weight::semibold, Theme::Weight::bold, Theme::Weight::heavy, Theme::Weight::black})
        EXPECT_EQ(Theme::sans(13, weight), medium) << int(weight);
    // No face is ever asked for above Medium, so nothing is synthesised bold.
    EXPECT_LE(medium.weight(), QFont::Medium);
    EXPECT_EQ(Theme::sans(13, Theme::Weight::light), Theme::sans(13));
}

TEST(ThemeTest, sizeIsKeptWithItsFraction)
{
    struct Case {
        qreal size;
        qreal dpi;
        qreal points;
    };
    const Case cases[] = {{13, 96, 9.75}, {12.5, 96, 9.375}, {24, 72, 24}, {11, 192, 4.125}, {13, 0, 9.75}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Theme::pointSize(c.size, c.dpi), c.points) << c.size << " at " << c.dpi;
    const QFont font = Theme::sans(12.5);
    EXPECT_DOUBLE_EQ(font.pointSizeF(), Theme::pointSize(12.5, QGuiApplication::primaryScreen()->logicalDotsPerInch()));
}

TEST(ThemeTest, embeddedFacesDrawByFamilyAndStyle)
{
    ASSERT_TRUE(Theme::facesAvailable());
    struct Case {
        Theme::Weight weight;
        const char* style;
    };
    for (const Case& c : {Case{Theme::Weight::regular, "Regular"}, Case{Theme::Weight::light, "Regular"},
                          Case{Theme::Weight::medium, "Medium"}, Case{Theme::Weight::black, "Medium"}}) {
        const QFontInfo drawn(Theme::sans(13, c.weight));
        EXPECT_EQ(drawn.family(), Theme::family) << c.style;
        EXPECT_EQ(drawn.styleName(), QString::fromLatin1(c.style));
        // The face's own weight: nothing heavier than Medium is asked for or drawn.
        EXPECT_LE(drawn.weight(), int(QFont::Medium)) << c.style;
    }
}

TEST(ThemeTest, missingFacesFallBackToTheSystemSansAtTheSameSize)
{
    if (Theme::facesAvailable())
        GTEST_SKIP() << "the faces are embedded in this build";
    const QFont font = Theme::sans(19, Theme::Weight::medium);
    EXPECT_NE(font.family(), Theme::family);
    EXPECT_EQ(font.weight(), QFont::Normal);
    EXPECT_DOUBLE_EQ(font.pointSizeF(), Theme::sans(19).pointSizeF());
}

TEST(ThemeTest, paletteIsLightWithAccentHighlight)
{
    const QPalette palette = Theme::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(palette.color(group, QPalette::Highlight), Theme::accent());
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::ToolTipBase,
                                         QPalette::AlternateBase})
            EXPECT_GT(palette.color(group, role).lightness(), 200) << group << " " << role;
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ToolTipText})
            EXPECT_LT(palette.color(group, role).lightness(), 160) << group << " " << role;
    }
}

TEST(ThemeTest, aDarkPaletteFromTheDesktopIsPutBack)
{
    Theme::apply(*qApp);
    QPalette dark = Theme::palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::bg());
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), Theme::accent());
}

} // namespace
} // namespace kavo
