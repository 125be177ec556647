#include "Kavo/control/AccessibilityOutline.h"

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeWindowServer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kavo {

using test::FakeAccessibility;
using test::FakeElement;
using test::FakeWindowServer;

namespace {

using namespace std::chrono_literals;

constexpr qint32 appPid = 42;
constexpr std::uint32_t sharedNumber = 7;
const QRectF listedBounds(100, 50, 900, 700);

FakeElement axWindow(QString id, std::optional<QString> title, QRectF frame)
{
    return FakeElement{.id = std::move(id), .role = QStringLiteral("AXWindow"), .title = std::move(title), .frame = frame};
}

WindowInfo listed(QString name, QRectF bounds = listedBounds)
{
    return WindowInfo{.number = sharedNumber, .ownerPID = appPid, .bounds = bounds, .name = std::move(name), .onScreen = true};
}

QString idOf(FakeAccessibility& ax, const std::optional<AXElement>& element, const QStringList& ids)
{
    if (!element)
        return QStringLiteral("<absent>");
    for (const QString& id : ids) {
        if (ax.element(id) == *element)
            return id;
    }
    return QStringLiteral("<other>");
}

struct WindowCase {
    const char* what;
    std::vector<FakeElement> windows;       // the application's "AXWindows", ids w1, w2, ...
    std::optional<WindowInfo> listing;      // the shared window in the window-server list
    std::optional<std::uint32_t> windowID;  // what the reader is made for
    QString focused;                        // id of "AXFocusedWindow"; empty: none
    QString expected;                       // id of the window() result, or "<absent>"
};

} // namespace

TEST(AccessibilityOutline, WindowFindsTheSharedWindow)
{
    const QString doc = QStringLiteral("Doc");
    const QRectF off29(listedBounds.x() + 2.9, listedBounds.y(), listedBounds.width(), listedBounds.height());
    const QRectF off30(listedBounds.x(), listedBounds.y(), listedBounds.width() + 3.0, listedBounds.height());
    const QRectF elsewhere(500, 400, 300, 200);
    const std::vector<WindowCase> cases{
        {"frame within 2.9 points matches", {axWindow("w1", doc, elsewhere), axWindow("w2", doc, off29)},
         listed(doc), sharedNumber, "", "w2"},
        {"frame 3.0 points off does not match; the title over all windows decides",
         {axWindow("w1", QStringLiteral("Other"), elsewhere), axWindow("w2", doc, off30)}, listed(doc), sharedNumber, "",
         "w2"},
        {"two windows with the same frame: the title decides",
         {axWindow("w1", QStringLiteral("One"), listedBounds), axWindow("w2", QStringLiteral("Two"), listedBounds)},
         listed(QStringLiteral("Two")), sharedNumber, "", "w2"},
        {"same frame and same title: the first in AXWindows order",
         {axWindow("w1", doc, listedBounds), axWindow("w2", doc, listedBounds)}, listed(doc), sharedNumber, "", "w1"},
        {"no listed name: the candidate without a title",
         {axWindow("w1", doc, listedBounds), axWindow("w2", std::nullopt, listedBounds)}, listed(QString()),
         sharedNumber, "", "w2"},
        {"no listed name, every candidate titled: the first candidate",
         {axWindow("w1", QStringLiteral("A"), listedBounds), axWindow("w2", QStringLiteral("B"), listedBounds)},
         listed(QString()), sharedNumber, "", "w1"},
        {"no candidate with the listed title: the first candidate",
         {axWindow("w1", QStringLiteral("A"), elsewhere), axWindow("w2", QStringLiteral("B"), listedBounds)},
         listed(doc), sharedNumber, "", "w2"},
        // Without a match the shared window is not there: no other window may stand in for it.
        {"nothing matches: absent, not the focused window",
         {axWindow("w1", QStringLiteral("A"), elsewhere), axWindow("w2", QStringLiteral("B"), elsewhere)},
         listed(doc), sharedNumber, "w2", "<absent>"},
        {"no frame match and no listed name: absent, not the first window",
         {axWindow("w1", QStringLiteral("A"), elsewhere)}, listed(QString()), sharedNumber, "", "<absent>"},
        {"shared window gone from the list: absent, not the focused window",
         {axWindow("w1", doc, listedBounds)}, std::nullopt, sharedNumber, "w1", "<absent>"},
        {"without a window number: the focused window",
         {axWindow("w1", doc, listedBounds), axWindow("w2", doc, elsewhere)}, listed(doc), std::nullopt, "w2", "w2"},
        {"without a window number and nothing focused: the first window",
         {axWindow("w1", doc, elsewhere), axWindow("w2", doc, listedBounds)}, std::nullopt, std::nullopt, "", "w1"},
        {"without a window number and no windows: absent", {}, std::nullopt, std::nullopt, "", "<absent>"},
    };

    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAccessibility ax;
        FakeWindowServer windows;
        const AXElement app = ax.addApplication(appPid, FakeElement{.children = c.windows});
        if (!c.focused.isEmpty())
            ax.link(app, QStringLiteral("AXFocusedWindow"), ax.element(c.focused));
        if (c.listing)
            windows.setWindows({*c.listing});
        const AccessibilityOutline reader(ax, windows, appPid, c.windowID);
        EXPECT_EQ(idOf(ax, reader.window(), {"w1", "w2"}), c.expected);
    }
}

TEST(AccessibilityOutline, WindowTreatsUnreadableValuesAsAbsent)
{
    const QString doc = QStringLiteral("Doc");
    struct Case {
        const char* what;
        std::function<void(FakeAccessibility&)> breakIt;
        std::optional<std::uint32_t> windowID;
        QString listedName;
        QString expected;
    };
    const std::vector<Case> cases{
        {"a candidate whose frame times out is no candidate",
         [](FakeAccessibility& ax) { ax.failAttribute(ax.element("w1"), "AXSize", AXError::cannotComplete); },
         sharedNumber, doc, "w2"},
        {"a mistyped title counts as no title, matching an unnamed listing",
         [](FakeAccessibility& ax) { ax.setAttribute(ax.element("w2"), "AXTitle", 12); }, sharedNumber, QString(),
         "w2"},
        {"unreadable AXWindows with a window number: absent, not the focused window",
         [](FakeAccessibility& ax) {
             ax.failAttribute(ax.application(appPid), "AXWindows", AXError::cannotComplete);
         },
         sharedNumber, doc, "<absent>"},
        {"unreadable AXWindows without a window number: the focused window",
         [](FakeAccessibility& ax) {
             ax.failAttribute(ax.application(appPid), "AXWindows", AXError::cannotComplete);
         },
         std::nullopt, doc, "w2"},
        {"a focused window that is not an element: the first window",
         [](FakeAccessibility& ax) { ax.setAttribute(ax.application(appPid), "AXFocusedWindow", QStringLiteral("w2")); },
         std::nullopt, doc, "w1"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAccessibility ax;
        FakeWindowServer windows;
        const AXElement app = ax.addApplication(
            appPid, FakeElement{.children = {axWindow("w1", doc, listedBounds), axWindow("w2", doc, listedBounds)}});
        ax.link(app, QStringLiteral("AXFocusedWindow"), ax.element("w2"));
        windows.setWindows({listed(c.listedName)});
        c.breakIt(ax);
        const AccessibilityOutline reader(ax, windows, appPid, c.windowID);
        EXPECT_EQ(idOf(ax, reader.window(), {"w1", "w2"}), c.expected);
    }
}

TEST(AccessibilityOutline, AttributesKeepWhatCouldBeRead)
{
    const QStringList names{"AXRole", "AXSubrole", "AXTitle", "AXValue", "AXChildren"};
    struct Case {
        const char* what;
        std::function<void(FakeAccessibility&, const AXElement&)> breakIt;
        QStringList present;
    };
    const std::vector<Case> cases{
        {"all readable but the missing subrole", [](FakeAccessibility&, const AXElement&) {},
         {"AXRole", "AXTitle", "AXValue", "AXChildren"}},
        {"a timed-out title is left out, the rest stays",
         [](FakeAccessibility& ax, const AXElement& e) { ax.failAttribute(e, "AXTitle", AXError::cannotComplete); },
         {"AXRole", "AXValue", "AXChildren"}},
        {"a mistyped value is kept as read; its readers decide",
         [](FakeAccessibility& ax, const AXElement& e) { ax.setAttribute(e, "AXTitle", true); },
         {"AXRole", "AXTitle", "AXValue", "AXChildren"}},
        {"an element that is gone gives nothing",
         [](FakeAccessibility& ax, const AXElement& e) { ax.remove(e); }, {}},
        {"a request that fails as a whole gives nothing",
         [](FakeAccessibility& ax, const AXElement&) {
             ax.failMethod(FakeAccessibility::Method::copyMultipleAttributeValues, AXError::cannotComplete);
         },
         {}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAccessibility ax;
        FakeWindowServer windows;
        const AXElement app = ax.addApplication(appPid);
        const AXElement field = ax.add(app, {.role = QStringLiteral("AXTextField"), .title = QStringLiteral("Name"),
                                             .value = QStringLiteral("Ada")});
        c.breakIt(ax, field);
        const AccessibilityOutline reader(ax, windows, appPid, std::nullopt);
        ax.resetCalls();

        const AXValues values = reader.attributes(field, names);

        QStringList keys = values.keys();
        std::sort(keys.begin(), keys.end());
        QStringList expected = c.present;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keys, expected);
        EXPECT_EQ(ax.callsOn(field), 1) << "one request for all names";
        if (values.contains("AXValue")) {
            EXPECT_EQ(values.value("AXValue").string(), QStringLiteral("Ada"));
        }
    }
}

TEST(AccessibilityOutline, AttributeFailsSoft)
{
    FakeAccessibility ax;
    FakeWindowServer windows;
    const AXElement app = ax.addApplication(appPid);
    const AXElement button = ax.add(app, {.role = QStringLiteral("AXButton"), .title = QStringLiteral("Save")});
    const AccessibilityOutline reader(ax, windows, appPid, std::nullopt);

    EXPECT_EQ(reader.attribute(button, "AXTitle").string(), QStringLiteral("Save"));
    EXPECT_TRUE(reader.attribute(button, "AXHelp").isAbsent()) << "missing";
    EXPECT_EQ(reader.attribute(button, "AXTitle").element(), std::nullopt) << "a string is no element";
    EXPECT_EQ(reader.attribute(button, "AXParent").element(), app);

    ax.failAttribute(button, "AXTitle", AXError::cannotComplete);
    EXPECT_TRUE(reader.attribute(button, "AXTitle").isAbsent()) << "timed out";
    ax.remove(button);
    EXPECT_TRUE(reader.attribute(button, "AXRole").isAbsent()) << "gone";
    EXPECT_TRUE(reader.attribute(AXElement(), "AXRole").isAbsent()) << "null element";
}

TEST(AccessibilityOutline, FrameReadsPositionAndSizeTogether)
{
    FakeAccessibility ax;
    FakeWindowServer windows;
    const AXElement app = ax.addApplication(appPid);
    const AXElement placed = ax.add(app, {.role = QStringLiteral("AXButton"), .frame = QRectF(5, 6, 70, 24)});
    const AXElement sizeless = ax.add(app, {.role = QStringLiteral("AXButton"),
                                            .attributes = {{"AXPosition", QPointF(5, 6)}}});
    const AXElement mistyped = ax.add(app, {.role = QStringLiteral("AXButton"), .frame = QRectF(5, 6, 70, 24),
                                            .attributes = {{"AXPosition", QStringLiteral("5,6")}}});
    const AccessibilityOutline reader(ax, windows, appPid, std::nullopt);
    ax.resetCalls();

    EXPECT_EQ(reader.frame(placed), QRectF(5, 6, 70, 24));
    EXPECT_EQ(ax.calls(FakeAccessibility::Method::copyMultipleAttributeValues), 1);
    EXPECT_EQ(ax.totalCalls(), 1);
    EXPECT_EQ(reader.frame(sizeless), std::nullopt);
    EXPECT_EQ(reader.frame(mistyped), std::nullopt);
    ax.failAttribute(placed, "AXPosition", AXError::cannotComplete);
    EXPECT_EQ(reader.frame(placed), std::nullopt);
}

TEST(AccessibilityOutline, BoundsAndTitleComeFromTheWindowList)
{
    FakeWindowServer windows;
    windows.setWindows({listed(QStringLiteral("Inbox")),
                        WindowInfo{.number = 8, .ownerPID = appPid, .bounds = QRectF(0, 0, 10, 10), .name = QString()}});

    EXPECT_EQ(AccessibilityOutline::bounds(windows, sharedNumber), listedBounds);
    EXPECT_EQ(AccessibilityOutline::title(windows, sharedNumber), QStringLiteral("Inbox"));
    EXPECT_EQ(AccessibilityOutline::title(windows, 8), std::nullopt) << "no name";
    EXPECT_EQ(AccessibilityOutline::bounds(windows, 9), std::nullopt) << "gone";
    EXPECT_EQ(AccessibilityOutline::title(windows, 9), std::nullopt) << "gone";
}

TEST(AccessibilityOutline, DocumentInTitle)
{
    struct Case {
        QString title;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("\u25CF report.txt \u2014 project"), QStringLiteral("report.txt")},
        {QStringLiteral("report.txt \u2014 project \u2014 Editor"), QStringLiteral("report.txt")},
        {QStringLiteral("report.txt"), std::nullopt},
        {QStringLiteral("report.txt-project"), std::nullopt},
        {QStringLiteral(" \t \u2014 project"), std::nullopt},
        {QStringLiteral(" \t\u25CF notes.md\t \u2014 project"), QStringLiteral("notes.md")},
        {QStringLiteral("\u25CF  \u2014 project"), QStringLiteral("\u25CF")},
        {QStringLiteral("\nnotes \u2014 project"), QStringLiteral("\nnotes")},
        {QStringLiteral("notes \u2014 "), QStringLiteral("notes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(AccessibilityOutline::document(c.title), c.expected);
    }
}

TEST(AccessibilityOutline, ConstructionAndFullTree)
{
    FakeAccessibility ax;
    FakeWindowServer windows;
    const AXElement app = ax.addApplication(appPid);
    ax.setTrusted(false);

    AccessibilityOutline reader(ax, windows, appPid, sharedNumber);
    EXPECT_EQ(reader.app(), app);
    EXPECT_EQ(reader.pid(), appPid);
    EXPECT_EQ(reader.windowID(), sharedNumber);
    EXPECT_EQ(reader.document(), std::nullopt);
    EXPECT_EQ(ax.messagingTimeout(appPid), 1000ms);
    EXPECT_FALSE(AccessibilityOutline::trusted(ax));
    EXPECT_EQ(ax.trustRequests(), 0) << "the check never prompts";

    reader.enableFullTree();
    const auto writes = ax.writes();
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes[0].attribute, QStringLiteral("AXManualAccessibility"));
    EXPECT_EQ(writes[1].attribute, QStringLiteral("AXEnhancedUserInterface"));
    for (const auto& write : writes) {
        EXPECT_EQ(write.element, app);
        EXPECT_EQ(write.value, AXValue(true));
        EXPECT_EQ(write.result, AXError::attributeUnsupported) << "refused, and that is fine";
    }
}

} // namespace kavo
