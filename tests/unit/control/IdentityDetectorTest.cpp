#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/control/IdentityDetector.h"

#include "Kavo/platform/WindowLevel.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeWindowServer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavo {

using test::FakeAccessibility;
using test::FakeElement;
using test::FakeWindowServer;

namespace {

constexpr qint32 appPid = 42;
constexpr std::uint32_t sharedNumber = 7;
const QString ada = QStringLiteral("Ada Lovelace");

std::string utf8(const QString& text) { return text.toStdString(); }

} // namespace

TEST(IdentityDetector, OnlyAFullNameOfTwoWordsAndFiveCharactersCounts)
{
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {QStringLiteral("  Ada Lovelace \n"), ada},
        {QStringLiteral("Ada  Lovelace"), QStringLiteral("Ada  Lovelace")},
        {QStringLiteral("Ada"), std::nullopt},
        {QStringLiteral("Al B"), std::nullopt},
        {QStringLiteral("Ada\tLovelace"), std::nullopt}, // words are split at blanks only
        {QStringLiteral("   "), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [given, kept] : cases) {
        SCOPED_TRACE(utf8(given.value_or(QStringLiteral("<absent>"))));
        const IdentityDetector detector(given);
        EXPECT_EQ(detector.name(), kept);
        if (!kept) {
            EXPECT_FALSE(detector.namesIdentity(given.value_or(QString())));
            EXPECT_FALSE(detector.showsIdentity({{QStringLiteral("AXValue"), given.value_or(QString())}}));
        }
    }
}

TEST(IdentityDetector, MatchingIgnoresCaseAndDiacritics)
{
    struct Case {
        QString name;
        QString text;
        std::optional<AXRange> found; // UTF-16 units of the text
    };
    const std::vector<Case> cases{
        {ada, QStringLiteral("Signed in as Ada Lovelace"), AXRange{13, 12}},
        {ada, QStringLiteral("ADA LOVELACE"), AXRange{0, 12}},
        {ada, QString::fromUtf8("Signed in as Adá Lovelacé!"), AXRange{13, 12}},
        {QString::fromUtf8("Zoë Dupré"), QStringLiteral("zoe dupre"), AXRange{0, 9}},
        // Accents written as combining marks belong to the character they follow.
        {QString::fromUtf8("Zoë Dupré"), QStringLiteral("Hi Zoe\u0308 Dupre\u0301"), AXRange{3, 11}},
        {ada, QString::fromUtf8("😀 Ada Lovelace"), AXRange{3, 12}},
        {ada, QStringLiteral("Ada Love"), std::nullopt},
        {ada, QStringLiteral("AdaLovelace"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.name + " in " + c.text));
        const IdentityDetector detector(c.name);
        EXPECT_EQ(detector.find(c.text), c.found);
        EXPECT_EQ(detector.showsIdentity({{QStringLiteral("AXTitle"), c.text}}), c.found.has_value());
    }
}

TEST(IdentityDetector, ShowsAndNamesLookAtDifferentThings)
{
    const IdentityDetector detector(ada);
    EXPECT_TRUE(detector.showsIdentity({{QStringLiteral("AXDescription"), QStringLiteral("Account of Ada Lovelace")}}));
    EXPECT_FALSE(detector.showsIdentity({{QStringLiteral("AXHelp"), ada}})) << "only value, title and description";
    EXPECT_FALSE(detector.showsIdentity({{QStringLiteral("AXValue"), 12}}));

    EXPECT_TRUE(detector.namesIdentity(ada + QString(24, u'.')));
    EXPECT_FALSE(detector.namesIdentity(ada + QString(25, u'.')));
    // Characters as the user sees them: 24 accented letters are 48 UTF-16 units.
    QString accents;
    for (int i = 0; i < 24; ++i)
        accents += QStringLiteral("e\u0301");
    EXPECT_TRUE(detector.namesIdentity(ada + accents));
}

// Another program's texts can be of any length; only their start is searched.
TEST(IdentityDetector, SearchIsBoundedInTheTextSearched)
{
    const IdentityDetector detector(ada);
    const QString zalgo = u'x' + QString(1'000'000, QChar(0x0301));
    struct Case {
        const char* what;
        QString text;
        bool shows;
        bool names;
    };
    const std::vector<Case> cases{
        {"the name early in a long paragraph", "Signed in as " + ada + QString(100'000, u'.'), true, false},
        {"the name only after 4096 units", QString(5000, u'.') + ada, false, false},
        {"the name at the end of the searched part", QString(4096 - 12, u'.') + ada, true, false},
        // One character for the user, but a million units: too long to name the user.
        {"the name after a million combining marks", zalgo + u' ' + ada, false, false},
        {"the name before a million combining marks", ada + u' ' + zalgo, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(detector.showsIdentity({{QStringLiteral("AXValue"), c.text}}), c.shows);
        EXPECT_EQ(detector.find(c.text).has_value(), c.shows);
        EXPECT_EQ(detector.namesIdentity(c.text), c.names);
    }
}

TEST(IdentityDetector, IdentityBoxOfAnElement)
{
    const QRectF line(100, 200, 400, 20);
    const QString signedIn = QStringLiteral("Signed in as Ada Lovelace");
    struct Case {
        const char* what;
        FakeElement element;
        std::optional<QRectF> expected;
    };
    const auto staticText = [&](QString value, std::optional<double> characterWidth, QRectF frame) {
        return FakeElement{.id = QStringLiteral("e"), .role = QStringLiteral("AXStaticText"), .value = std::move(value),
                           .frame = frame, .characterWidth = characterWidth};
    };
    const auto titled = [](QString role, QString title, QRectF frame) {
        return FakeElement{.id = QStringLiteral("e"), .role = std::move(role), .title = std::move(title), .frame = frame};
    };
    const std::vector<Case> cases{
        {"a static text: the name's own characters, with a margin", staticText(signedIn, 7, line),
         QRectF(100 + 13 * 7 - 3, 198, 12 * 7 + 6, 24)},
        {"a long static text still reports the name through the range",
         staticText(ada + QString(30, u'.'), 7, line), QRectF(97, 198, 90, 24)},
        {"no range bounds: the frame of a short text", staticText(signedIn, std::nullopt, line), line},
        {"range bounds under 2 points: the frame", staticText(signedIn, 0.1, line), line},
        {"no range bounds and a long text: nothing", staticText(ada + QString(30, u'.'), std::nullopt, line), std::nullopt},
        {"no range bounds and a frame over 120 points high: nothing",
         staticText(signedIn, std::nullopt, QRectF(100, 200, 400, 121)), std::nullopt},
        {"a static text without the name", staticText(QStringLiteral("Signed in"), 7, line), std::nullopt},
        {"a button titled with the name: its frame", titled("AXButton", ada, QRectF(0, 0, 600, 120)), QRectF(0, 0, 600, 120)},
        {"a button too wide", titled("AXButton", ada, QRectF(0, 0, 601, 30)), std::nullopt},
        {"a button whose title runs on 30 characters", titled("AXButton", ada + QString(30, u'.'), line), std::nullopt},
        {"a wide group whose description holds the name",
         {.id = QStringLiteral("e"), .role = QStringLiteral("AXGroup"), .description = ada, .frame = QRectF(0, 0, 800, 100)},
         std::nullopt},
        {"an image described by the name", {.id = QStringLiteral("e"), .role = QStringLiteral("AXImage"), .description = ada, .frame = line},
         std::nullopt},
        {"a field whose value is the name",
         {.id = QStringLiteral("e"), .role = QStringLiteral("AXTextField"), .title = QStringLiteral("Account"), .value = ada, .frame = line},
         line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAccessibility ax;
        ax.addApplication(appPid, {.children = {c.element}});
        const AXElement element = ax.element("e");
        const AXValues values{{QStringLiteral("AXValue"), c.element.value},
                              {QStringLiteral("AXTitle"), c.element.title ? AXValue(*c.element.title) : AXValue()},
                              {QStringLiteral("AXDescription"), c.element.description ? AXValue(*c.element.description) : AXValue()}};
        const IdentityDetector detector(ada);
        EXPECT_EQ(detector.identityBox(ax, element, values, c.element.role, *c.element.frame), c.expected);
    }
}

TEST(IdentityDetector, WithoutANameNothingIsAsked)
{
    FakeAccessibility ax;
    ax.addApplication(appPid, {.children = {{.id = QStringLiteral("e"), .role = QStringLiteral("AXStaticText"), .value = ada,
                                             .frame = QRectF(0, 0, 100, 20), .characterWidth = 7}}});
    ax.resetCalls();
    const IdentityDetector nobody(QStringLiteral("Ada"));
    EXPECT_EQ(nobody.identityBox(ax, ax.element("e"), {{QStringLiteral("AXValue"), ada}}, QStringLiteral("AXStaticText"),
                                 QRectF(0, 0, 100, 20)),
              std::nullopt);
    EXPECT_EQ(ax.totalCalls(), 0);
}

TEST(IdentityDetector, TheReadCollectsWindowRelativeRectangles)
{
    const QRectF window(100, 50, 900, 700);
    const QRectF menuFrame(300, 300, 200, 100);
    FakeAccessibility ax;
    FakeWindowServer windows;
    ax.addApplication(
        appPid,
        {.links = {{QStringLiteral("AXMenuBar"), QStringLiteral("bar")}},
         .children = {
             {.role = QStringLiteral("AXMenu"),
              .frame = menuFrame,
              .children = {{.role = QStringLiteral("AXMenuItem"), .title = QStringLiteral("Log out Ada Lovelace"),
                            .frame = QRectF(300, 300, 200, 30)}}},
             {.role = QStringLiteral("AXWindow"),
              .title = QStringLiteral("Mail"),
              .frame = window,
              .children = {{.role = QStringLiteral("AXStaticText"), .value = ada, .frame = QRectF(120, 60, 200, 20),
                            .characterWidth = 10},
                           // Half outside the window's left edge.
                           {.role = QStringLiteral("AXButton"), .title = ada, .frame = QRectF(60, 100, 100, 30)},
                           // Wholly outside.
                           {.role = QStringLiteral("AXButton"), .title = ada, .frame = QRectF(1200, 100, 100, 30)},
                           // Nested elements both showing the name report it twice.
                           {.role = QStringLiteral("AXGroup"), .description = ada, .frame = QRectF(200, 500, 100, 40),
                            .children = {{.role = QStringLiteral("AXStaticText"), .value = ada, .frame = QRectF(200, 500, 100, 40)}}}}},
             {.id = QStringLiteral("bar"),
              .role = QStringLiteral("AXMenuBar"),
              .children = {{.title = QStringLiteral("System")}, {.title = ada, .frame = QRectF(200, 0, 100, 24)}}},
         }});
    windows.setWindows({WindowInfo{.number = sharedNumber, .ownerPID = appPid, .bounds = window, .name = QStringLiteral("Mail"), .onScreen = true},
                        WindowInfo{.number = 8, .ownerPID = appPid, .bounds = menuFrame, .layer = WindowLevel::popUpMenu, .name = QString(), .onScreen = true}});
    AccessibilityOutline reader(ax, windows, appPid, sharedNumber, IdentityDetector(ada));

    const auto snapshot = reader.read();

    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->identity, (QList<QRectF>{
                                      QRectF(17, 8, 126, 24),   // the range's bounds (120, 60, 120, 20) with the margin
                                      QRectF(0, 50, 60, 30),    // clipped at the window's left edge
                                      QRectF(100, 450, 100, 40), // the group
                                      QRectF(100, 450, 100, 40), // and its text, without range bounds
                                      QRectF(200, 250, 200, 30), // the open menu's item
                                  }))
        << "the menu bar adds none";
}

} // namespace kavo
