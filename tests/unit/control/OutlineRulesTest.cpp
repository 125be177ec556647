#include "Kavo/control/OutlineRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavo {

TEST(OutlineRules, RoleTableLineByLine)
{
    const QStringList press{QStringLiteral("AXPress")};
    struct Case {
        QString role;
        QString subrole;
        QStringList actions;
        std::optional<QString> word;
    };
    const std::vector<Case> cases{
        {"AXButton", "", {}, "button"},
        {"AXButton", "AXTabButton", {}, "tab"},
        {"AXMenuButton", "", {}, "button"},
        {"AXMenuButton", "AXTabButton", {}, "tab"},
        {"AXPopUpButton", "", {}, "combobox"},
        {"AXComboBox", "", {}, "combobox"},
        {"AXTextField", "AXSearchField", {}, "searchbox"},
        {"AXTextField", "", {}, "textbox"},
        {"AXTextField", "AXSecureTextField", {}, "textbox"},
        {"AXTextArea", "", {}, "textbox"},
        {"AXCheckBox", "AXSwitch", {}, "switch"},
        {"AXCheckBox", "", {}, "checkbox"},
        {"AXRadioButton", "AXTabButton", {}, "tab"},
        {"AXRadioButton", "", {}, "radio"},
        {"AXLink", "", {}, "link"},
        {"AXMenuItem", "", {}, "menuitem"},
        {"AXSlider", "", {}, "slider"},
        {"AXDisclosureTriangle", "", {}, "button"},
        {"AXRow", "", {}, "row"},
        {"AXCell", "", press, "cell"},
        {"AXCell", "", {QStringLiteral("AXShowMenu")}, std::nullopt},
        {"AXStaticText", "", press, "button"},
        {"AXImage", "", press, "button"},
        {"AXGroup", "", {QStringLiteral("AXShowMenu"), QStringLiteral("AXPress")}, "button"},
        {"AXGroup", "", {}, std::nullopt},
        {"AXStaticText", "", {}, std::nullopt},
        {"axbutton", "", {}, std::nullopt}, // comparisons are exact
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.role + " " + c.subrole + " " + c.actions.join(u',')).toStdString());
        EXPECT_EQ(OutlineRules::map(c.role, c.subrole, c.actions), c.word);
    }
}

TEST(OutlineRules, RectNeedsAPointAndASize)
{
    const QPointF origin(10, 20);
    const QSizeF extent(300, 40);
    struct Case {
        const char* what;
        AXValue position;
        AXValue size;
        std::optional<QRectF> expected;
    };
    const std::vector<Case> cases{
        {"point and size", origin, extent, QRectF(10, 20, 300, 40)},
        {"position absent", AXValue(), extent, std::nullopt},
        {"size absent", origin, AXValue(), std::nullopt},
        {"swapped kinds", extent, origin, std::nullopt},
        {"a rectangle for the position", QRectF(10, 20, 300, 40), extent, std::nullopt},
        {"numbers", 10, 300, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OutlineRules::rect(c.position, c.size), c.expected);
    }
}

} // namespace kavo
