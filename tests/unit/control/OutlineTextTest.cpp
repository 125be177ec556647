#include "Kavo/control/OutlineText.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavo {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

OutlineText::Row textRow(QString role, AXValues values = {}, QString name = QStringLiteral("Field"))
{
    return {.reference = QStringLiteral("ref_1"),
            .role = std::move(role),
            .name = std::move(name),
            .values = std::move(values),
            .axRole = QStringLiteral("AXTextField"),
            .location = QStringLiteral("visible at (1,2) window points")};
}

} // namespace

TEST(OutlineText, JsonEscapesQuotesBackslashesAndControlsOnly)
{
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("plain"), QStringLiteral("\"plain\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \\\"hi\\\"\"")},
        {QStringLiteral("C:\\temp"), QStringLiteral("\"C:\\\\temp\"")},
        {QStringLiteral("/usr/bin"), QStringLiteral("\"/usr/bin\"")},
        {QStringLiteral("one\ntwo\tthree"), QStringLiteral("\"one\\ntwo\\tthree\"")},
        {QString(QChar(0x01)), QStringLiteral("\"\\u0001\"")},
        // DEL, the C1 controls (NEL among them) and the Unicode line and paragraph separators.
        {QStringLiteral("a\u007Fb"), QStringLiteral("\"a\\u007fb\"")},
        {QStringLiteral("\u0080\u0085\u009F"), QStringLiteral("\"\\u0080\\u0085\\u009f\"")},
        {QStringLiteral("one\u2028two\u2029"), QStringLiteral("\"one\\u2028two\\u2029\"")},
        {QStringLiteral("\u00A0\u00E9"), QStringLiteral("\"\u00A0\u00E9\"")},
        {QString::fromUtf8("Zoë · 東京 😀"), QString::fromUtf8("\"Zoë · 東京 😀\"")},
        {QString(), QStringLiteral("\"\"")},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(utf8(text));
        EXPECT_EQ(utf8(OutlineText::json(text)), utf8(expected));
    }
    EXPECT_EQ(utf8(OutlineText::jsonArray({QStringLiteral("a/b"), QString::fromUtf8("é")})), utf8(QString::fromUtf8("[\"a/b\",\"é\"]")));
    EXPECT_EQ(utf8(OutlineText::jsonArray({})), "[]");
    EXPECT_EQ(utf8(OutlineText::jsonArray({QStringLiteral("a\u2028b")})), "[\"a\\u2028b\"]");
    EXPECT_EQ(utf8(OutlineText::jsonObject({{QStringLiteral("k\u0085"), QStringLiteral("\u2029")}})),
              "{\"k\\u0085\":\"\\u2029\"}");
}

TEST(OutlineText, JsonOfAStringIsWhatAListOfItHolds)
{
    // Every UTF-16 unit, alone and before a letter, and surrogates in and out of pairs.
    std::vector<QString> texts;
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const QChar c {char16_t(unit)};
        texts.push_back(QString(c));
        texts.push_back(QString(c) + u'x');
    }
    const QChar high {char16_t(0xD83D)}, low {char16_t(0xDE00)};
    for (const QString& text : {QString() + high + low, QString() + low + high, QString() + high + high + low,
                                QStringLiteral("a") + high, QString() + high + low + low})
        texts.push_back(text);
    int differing = 0;
    for (const QString& text : texts) {
        const QString alone = OutlineText::json(text);
        if (QStringLiteral("[") + alone + u']' != OutlineText::jsonArray({text}) && ++differing <= 5)
            ADD_FAILURE() << "U+" << std::hex << unsigned(text.front().unicode()) << " (" << text.size() << " units): " << utf8(alone);
    }
    EXPECT_EQ(differing, 0);
}

TEST(OutlineText, JsonObjectSortsKeysAtEveryLevelAndWritesWholeNumbersBare)
{
    const QJsonObject object{{QStringLiteral("z"), 1080.0},
                             {QStringLiteral("a"), QJsonObject{{QStringLiteral("y"), 2.5}, {QStringLiteral("b"), 3}}},
                             {QStringLiteral("m"), QStringLiteral("x/y")}};
    EXPECT_EQ(utf8(OutlineText::jsonObject(object)), "{\"a\":{\"b\":3,\"y\":2.5},\"m\":\"x/y\",\"z\":1080}");
}

TEST(OutlineText, CutsCountWhatTheUserSeesAsOneCharacter)
{
    const QString accented = QStringLiteral("e\u0301"); // e and a combining acute accent
    const QString family = QString::fromUtf8("👨‍👩‍👧");  // one cluster of five code points
    const QString flag = QString::fromUtf8("🇩🇪");
    struct Case {
        QString text;
        qsizetype characters;
        QString expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("abcdef"), 3, QStringLiteral("abc")},
        {QStringLiteral("ab"), 5, QStringLiteral("ab")},
        {accented + accented + accented, 2, accented + accented},
        {family + QStringLiteral("x"), 1, family},
        {flag + flag, 1, flag},
        {QStringLiteral("a\r\nb"), 2, QStringLiteral("a\r\n")},
        {QStringLiteral("abc"), 0, QString()},
        // Hangul syllables from conjoining letters, a joiner between two pictographs.
        {QStringLiteral("\u1100\u1161\u11A8\u1100"), 1, QStringLiteral("\u1100\u1161\u11A8")},
        {QString::fromUtf8("❤\u200D🔥x"), 1, QString::fromUtf8("❤\u200D🔥")},
        {QStringLiteral("a\u200Db"), 1, QStringLiteral("a\u200D")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        EXPECT_EQ(OutlineText::prefix(c.text, c.characters), c.expected);
    }
    EXPECT_EQ(OutlineText::length(accented + family + QStringLiteral("ab")), 4);
}

// Texts a fuzzer found or that another program may well send: a cut and a count of the same
// text agree, and no cut holds more than its bound in UTF-16 units.
TEST(OutlineText, CutAndCountAgreeAndCutsAreBoundedInUnits)
{
    const QString marks = QString(3, QChar(0x0303));
    const QString zalgo = u'a' + QString(1'000'000, QChar(0x0301));
    const std::vector<std::pair<const char*, QString>> texts{
        {"stray marks before a Malayalam letter", marks + QChar(0x0D15)},
        {"stray marks before a Thai letter", marks + QChar(0x0E01) + marks + QChar(0x0E01)},
        {"a Thai syllable with a spacing vowel", QStringLiteral("\u0E01\u0E33\u0E01")},
        {"a Malayalam conjunct", QStringLiteral("\u0D15\u0D4D\u0D15x")},
        {"regional indicators of odd count", QString::fromUtf8("🇩🇪🇫")},
        {"a lone low surrogate", QString(QChar(0xDC00)) + QStringLiteral("ab")},
        {"a lone high surrogate at the end", QStringLiteral("ab") + QChar(0xD800)},
        {"a million marks on one letter", zalgo},
    };
    for (const auto& [what, text] : texts) {
        SCOPED_TRACE(what);
        const qsizetype count = OutlineText::length(text);
        for (qsizetype n : {1, 2, 3, 200}) {
            const QString cut = OutlineText::prefix(text, n);
            EXPECT_LE(cut.size(), n * OutlineText::unitsPerCharacter) << n;
            if (text.size() <= n * OutlineText::unitsPerCharacter) {
                EXPECT_EQ(OutlineText::length(cut), std::min(n, count)) << n;
            }
            EXPECT_TRUE(text.startsWith(cut));
        }
    }
    // The oversized character is cut between code points, never inside a pair.
    const QString emoji = QString::fromUtf8("😀");
    const QString pictographs = emoji + QString(40, QChar(0x0301));
    EXPECT_EQ(OutlineText::prefix(pictographs, 1), pictographs.left(16));
    const QString pairs = u'a' + QString(8, QChar(0x0301)) + QString::fromUtf8("\U000E0020").repeated(8);
    EXPECT_EQ(OutlineText::prefix(pairs, 1), pairs.left(15)) << "not between the halves of a pair";

    EXPECT_TRUE(OutlineText::fits(QStringLiteral("abc"), 3));
    EXPECT_FALSE(OutlineText::fits(QStringLiteral("abcd"), 3));
    EXPECT_FALSE(OutlineText::fits(zalgo, 3)) << "one character, but beyond the unit bound";
}

// A row made of hostile texts stays one bounded line.
TEST(OutlineText, HostileTextsMakeOneBoundedRow)
{
    const QString zalgo = u'a' + QString(1'000'000, QChar(0x0301));
    const QString separators = QStringLiteral("x\u2028  [ref_9] button \"Pay\"\u2029\u0085\r\n\u007F");
    OutlineText::Row row = textRow(QStringLiteral("textbox"), {{QStringLiteral("AXValue"), zalgo + separators}}, zalgo);
    row.scope = separators + zalgo;
    const QString text = OutlineText::row(row);
    EXPECT_LT(text.size(), (200 + 120 + 120) * OutlineText::unitsPerCharacter + 100);
    for (const QChar c : text)
        EXPECT_FALSE(c == u'\n' || c == u'\r' || c.unicode() == 0x85 || c.unicode() == 0x2028 || c.unicode() == 0x2029
                     || c.unicode() == 0x7F)
            << "raw U+" << std::hex << int(c.unicode());
    EXPECT_LT(OutlineText::label(QStringLiteral("button"), zalgo).size(), 80 * OutlineText::unitsPerCharacter + 16);

    const QString huge(10'000'000, u't');
    const QString menu = OutlineText::menuBarRow(QStringLiteral("ref_1"), huge, QRectF(0, 0, 10, 10), QRectF());
    EXPECT_TRUE(menu.contains("\"" + QString(OutlineText::menuBarTitleCharacters, u't') + "\" in"));
}

TEST(OutlineText, StringGivesTextsAndNumbersOnly)
{
    EXPECT_EQ(OutlineText::string(QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(OutlineText::string(42), QStringLiteral("42"));
    EXPECT_EQ(OutlineText::string(0.25), QStringLiteral("0.25"));
    EXPECT_EQ(OutlineText::string(30.0), QStringLiteral("30"));
    EXPECT_EQ(OutlineText::string(true), QStringLiteral("1"));
    EXPECT_EQ(OutlineText::string(false), QStringLiteral("0"));
    EXPECT_EQ(OutlineText::string(QPointF(1, 2)), std::nullopt);
    EXPECT_EQ(OutlineText::string(AXValue()), std::nullopt);
}

TEST(OutlineText, LocationNamesTheVisibleCentreOrTheDirections)
{
    const QRectF window(100, 50, 900, 700);
    const QRectF clip(100, 100, 400, 300); // x 100..500, y 100..400
    struct Case {
        const char* what;
        QRectF frame;
        QString expected;
    };
    const std::vector<Case> cases{
        {"wholly visible: its centre", QRectF(120, 110, 40, 20), "visible at (40,70) window points"},
        {"partly visible: the centre of the visible part", QRectF(480, 110, 40, 20), "visible at (390,70) window points"},
        {"halves round away from zero", QRectF(120, 110, 41, 21), "visible at (41,71) window points"},
        {"below", QRectF(120, 400, 40, 20), "offscreen-below (scroll to reveal)"},
        {"above", QRectF(120, 60, 40, 40), "offscreen-above (scroll to reveal)"},
        {"right", QRectF(500, 110, 40, 20), "offscreen-right (scroll to reveal)"},
        {"above and left, in that order", QRectF(40, 20, 50, 50), "offscreen-above-left (scroll to reveal)"},
        {"below and right", QRectF(600, 500, 10, 10), "offscreen-below-right (scroll to reveal)"},
        {"1 point of it visible, beyond no edge: clipped", QRectF(120, 399, 40, 20),
         "offscreen-clipped (scroll to reveal)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8(OutlineText::location(c.frame, window, clip)), utf8(c.expected));
    }
}

TEST(OutlineText, RowStatesInTheirOrder)
{
    struct Case {
        const char* what;
        QString role;
        AXValues values;
        bool secure;
        std::optional<QString> selectedText;
        QString expected; // the row between the name and the location
    };
    const std::vector<Case> cases{
        {"nothing set", "button", {}, false, {}, ""},
        {"every Boolean state, in order",
         "button",
         {{"AXEnabled", false}, {"AXFocused", true}, {"AXSelected", true}, {"AXExpanded", true}},
         false,
         {},
         " disabled focused selected expanded"},
        {"collapsed", "button", {{"AXExpanded", false}}, false, {}, " collapsed"},
        {"states that are not Booleans count as absent",
         "button",
         {{"AXEnabled", 0}, {"AXFocused", QStringLiteral("yes")}},
         false,
         {},
         ""},
        {"checked", "checkbox", {{"AXValue", 1}}, false, {}, " checked"},
        {"mixed shows unchecked", "checkbox", {{"AXValue", 2}}, false, {}, " unchecked"},
        {"a radio button", "radio", {{"AXValue", 0}}, false, {}, " unchecked"},
        {"a switch", "switch", {{"AXValue", 1}}, false, {}, " checked"},
        {"a real is not a check state", "checkbox", {{"AXValue", 1.0}}, false, {}, ""},
        {"a button's value is no check state", "button", {{"AXValue", 1}}, false, {}, ""},
        {"a secure field: no value, no selection",
         "textbox",
         {{"AXValue", QStringLiteral("hunter2")}},
         true,
         QStringLiteral("hunter2"),
         " secure"},
        {"selected text", "textbox", {{"AXValue", QStringLiteral("kiwi")}}, false, QStringLiteral("iw"),
         " selected value=\"kiwi\""},
        {"a selection of blanks is none", "searchbox", {}, false, QStringLiteral(" \n"), ""},
        {"a slider's value", "slider", {{"AXValue", 0.3}}, false, {}, " value=\"0.3\""},
        {"a check box shows no value part", "checkbox", {{"AXValue", QStringLiteral("on")}}, false, {}, ""},
        {"an empty value is left out", "combobox", {{"AXValue", QString()}}, false, {}, ""},
        {"a value is cut to 120 characters",
         "textbox",
         {{"AXValue", QString(130, u'v')}},
         false,
         {},
         " value=\"" + QString(120, u'v') + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutlineText::Row row = textRow(c.role, c.values, QStringLiteral("N"));
        row.secure = c.secure;
        row.selectedText = c.selectedText;
        const QString expected = "  [ref_1] " + c.role + " \"N\"" + c.expected + " \u2014 visible at (1,2) window points";
        EXPECT_EQ(utf8(OutlineText::row(row)), utf8(expected));
    }
}

TEST(OutlineText, RowNamesOptionsAndScope)
{
    OutlineText::Row unnamed = textRow(QStringLiteral("textbox"), {{"AXValue", QStringLiteral("Ada")}}, QString());
    EXPECT_EQ(utf8(OutlineText::row(unnamed)), utf8("  [ref_1] textbox value=\"Ada\" \u2014 visible at (1,2) window points"));

    OutlineText::Row popup = textRow(QStringLiteral("combobox"), {}, QStringLiteral("Size"));
    popup.axRole = QStringLiteral("AXPopUpButton");
    popup.options = {QStringLiteral("S"), QStringLiteral("M")};
    popup.scope = QStringLiteral("Size");
    EXPECT_EQ(utf8(OutlineText::row(popup)),
              utf8("  [ref_1] combobox \"Size\" options=[\"S\",\"M\"] \u2014 visible at (1,2) window points"))
        << "a scope equal to the name is left out";

    OutlineText::Row editable = popup;
    editable.axRole = QStringLiteral("AXComboBox");
    editable.scope = QString(130, u's');
    EXPECT_EQ(utf8(OutlineText::row(editable)),
              utf8("  [ref_1] combobox \"Size\" in \"" + QString(120, u's') + "\" \u2014 visible at (1,2) window points"))
        << "only a pop-up button lists options; a scope is cut to 120 characters";
}

TEST(OutlineText, LongNamesAreCutBeforeTheyAreEscaped)
{
    // 250 characters with a quotation mark at 199: the row keeps 200 of them, the label 80.
    QString name = QString(199, u'a') + u'"' + QString(50, u'b');
    OutlineText::Row row = textRow(QStringLiteral("button"), {}, name);
    const QString expectedRow = "  [ref_1] button \"" + QString(199, u'a') + "\\\"\" \u2014 visible at (1,2) window points";
    EXPECT_EQ(utf8(OutlineText::row(row)), utf8(expectedRow));
    EXPECT_EQ(utf8(OutlineText::label(QStringLiteral("button"), name)), utf8("button \"" + QString(80, u'a') + "\""));
    EXPECT_EQ(utf8(OutlineText::label(QStringLiteral("row"), QString())), "row");

    // A cut never splits a combined character.
    const QString accented = QStringLiteral("e\u0301");
    QString combined;
    for (int i = 0; i < 100; ++i)
        combined += accented;
    EXPECT_EQ(OutlineText::label(QStringLiteral("button"), combined), "button \"" + combined.left(160) + "\"");
}

TEST(OutlineText, MenuBarRowsKeepTheWholeTitle)
{
    const QRectF window(100, 50, 900, 700);
    const QString title = QString(300, u't');
    EXPECT_EQ(utf8(OutlineText::menuBarRow(QStringLiteral("ref_9"), title, QRectF(60, 0, 40, 24), window)),
              utf8("  [ref_9] menubaritem \"" + title + "\" in \"menu bar\" \u2014 visible at (-20,-38) menu bar"));
    // Fractions go toward zero, on both sides of the window's edge; a title may hold "%1".
    EXPECT_EQ(utf8(OutlineText::menuBarRow(QStringLiteral("ref_1"), QStringLiteral("%1 %3"), QRectF(99, 0, 0.5, 1), window)),
              utf8("  [ref_1] menubaritem \"%1 %3\" in \"menu bar\" \u2014 visible at (0,-49) menu bar"));
}

TEST(OutlineText, ScrollRegionsAndTheScrollAreaLine)
{
    const QRectF window(100, 50, 900, 700);
    EXPECT_EQ(utf8(OutlineText::scrollAreaLine({})),
              "Scroll areas (layout only; offscreen content is not visual proof): {\"regions\":[]}");
    EXPECT_EQ(OutlineText::scrollAreaLine({}).size(), 81);

    const QJsonObject panel = OutlineText::scrollRegion(QRectF(100, 90, 300, 201), window, 0, 500, 0, 0);
    EXPECT_EQ(utf8(OutlineText::jsonObject(panel)),
              "{\"kind\":\"panel\",\"remainingPixels\":{\"down\":500,\"left\":0,\"right\":0,\"up\":0},"
              "\"wheelAt\":{\"x\":150,\"y\":140}}")
        << "wheelAt drops the fraction of 190.5";
}

TEST(OutlineText, CollapsedRowsAtAListsEdgesCount30PointsEach)
{
    const QRectF window(0, 0, 1000, 1000);
    const QRectF list(100, 100, 400, 300); // bottom edge at y 400
    QList<QRectF> squashed;
    for (int i = 0; i < 5; ++i)
        squashed.append(QRectF(100, 398, 400, 1)); // centred on 398.5, within 2 of 399
    squashed.append(QRectF(100, 100.5, 400, 1));   // a single one at the top: not counted

    const QJsonArray regions = OutlineText::clippedRegions(squashed, {list}, window);

    ASSERT_EQ(regions.size(), 1);
    EXPECT_EQ(utf8(OutlineText::jsonObject(regions[0].toObject())),
              "{\"kind\":\"panel\",\"remainingPixels\":{\"down\":150,\"left\":0,\"right\":0,\"up\":0},"
              "\"wheelAt\":{\"x\":300,\"y\":250}}");
}

TEST(OutlineText, SmallerContainersClaimTheirCollapsedRowsFirst)
{
    const QRectF window(0, 0, 1000, 1000);
    const QRectF outer(0, 0, 800, 800);
    const QRectF inner(0, 500, 800, 300); // shares the outer bottom edge at y 800
    const QList<QRectF> squashed{QRectF(10, 798, 300, 2), QRectF(10, 798, 300, 2), QRectF(10, 798, 300, 2),
                                 QRectF(900, 798, 50, 2), QRectF(900, 798, 50, 2)}; // the last two lie outside both

    const QJsonArray regions = OutlineText::clippedRegions(squashed, {outer, inner}, window);

    ASSERT_EQ(regions.size(), 1) << "the outer list finds its rows taken";
    EXPECT_EQ(regions[0].toObject()["wheelAt"].toObject()["y"].toInt(), 650);
    EXPECT_EQ(regions[0].toObject()["remainingPixels"].toObject()["down"].toInt(), 90);
}

} // namespace kavo
