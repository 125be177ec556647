#include "Kavo/ui/main/SettingsView.h"

#include "Kavo/platform/UserDefaults.h"
#include "Kavo/ui/main/PillButton.h"
#include "Kavo/ui/main/SettingsRow.h"

#include "unit/model/ModelFixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace kavo::test {

namespace {

const QString longDetail = QStringLiteral(
    "During its recordings, your agent clicks and types in the shared window through Kavo, in the background, "
    "without your mouse or keyboard. Terminals, password managers and the system settings are never operated.");
const QString allowDetail =
    QStringLiteral("Allow Kavo in the desktop's accessibility settings (assistive technologies on), then share again.");

} // namespace

TEST(SettingsViewText, ControlDetailOverTrustAndSwitch)
{
    struct Case {
        bool trusted;
        bool allowControl;
        QString detail;
    };
    const Case cases[] = {
        {true, true, longDetail},
        {true, false, longDetail},
        {false, true, allowDetail},
        {false, false, longDetail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsView::controlDetail(c.trusted, c.allowControl), c.detail)
            << "trusted " << c.trusted << " switch " << c.allowControl;
}

TEST(SettingsViewText, AccountTitleNamesTheHostOrTheRawServer)
{
    struct Case {
        bool paired;
        const char* server;
        const char* title;
    };
    const Case cases[] = {
        {false, "https://kavo.example", "Not paired"},
        {true, "https://kavo.example", "Paired with kavo.example"},
        {true, "http://127.0.0.1:8123/", "Paired with 127.0.0.1"},
        {true, "not a url", "Paired with not a url"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsView::accountTitle(c.paired, QString::fromLatin1(c.server)), QString::fromLatin1(c.title))
            << c.server;
}

class SettingsViewSwitches : public ModelTest {
protected:
    QAbstractButton* switchNamed(SettingsView& view, const char* title)
    {
        QAbstractButton* found = view.switchNamed(QString::fromLatin1(title));
        EXPECT_TRUE(found) << title;
        return found;
    }
};

TEST_F(SettingsViewSwitches, EachSwitchWritesItsSettingAndIsNamed)
{
    struct Case {
        const char* title;
        const char* key;
        bool (Studio::*read)() const;
    };
    const Case cases[] = {
        {"Send failure reports", "diagnosticsOptIn", &Studio::diagnosticsOptIn},
        {"Trash uploaded copies after 30 days", "autoTrashUploaded", &Studio::autoTrashUploaded},
        {"Floating bar", "showBar", &Studio::showHUD},
        {"Let your agent operate the shared window", "allowControl", &Studio::allowControl},
    };
    SettingsView view(studio(), {});
    view.show();
    for (const Case& c : cases) {
        QAbstractButton* toggle = switchNamed(view, c.title);
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->accessibleName(), QString::fromLatin1(c.title));
        const bool before = (studio().*c.read)();
        EXPECT_EQ(toggle->isChecked(), before) << c.title;
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ((studio().*c.read)(), !before) << c.title;
        EXPECT_EQ(UserDefaults::store()->value(QString::fromLatin1(c.key)).toBool(), !before) << c.title;
        QTest::keyClick(toggle, Qt::Key_Space);
        EXPECT_EQ((studio().*c.read)(), before) << c.title;
    }
}

TEST_F(SettingsViewSwitches, AModelChangeMovesTheSwitchWithoutAWrite)
{
    controls.permitted = false;
    SettingsView view(studio(), {});
    QAbstractButton* control = switchNamed(view, "Let your agent operate the shared window");
    QSignalSpy written(&studio(), &Studio::allowControlChanged);
    studio().setAllowControl(true);
    const int prompts = controls.prompts;
    EXPECT_TRUE(control->isChecked());
    // The switch moved under a blocker: the one write was the model's own.
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(controls.prompts, prompts);
    EXPECT_EQ(view.controlRow()->detail(), allowDetail);
}

TEST_F(SettingsViewSwitches, TurningControlOnWithoutTrustPromptsAndTheDetailFollows)
{
    controls.permitted = false;
    SettingsView view(studio(), {});
    view.show();
    EXPECT_EQ(view.controlRow()->detail(), longDetail);
    QTest::mouseClick(switchNamed(view, "Let your agent operate the shared window"), Qt::LeftButton);
    EXPECT_TRUE(studio().allowControl());
    EXPECT_EQ(controls.prompts, 1);
    EXPECT_EQ(view.controlRow()->detail(), allowDetail);
    // Trust granted outside Kavo is read at the next look.
    controls.permitted = true;
    view.sync();
    EXPECT_EQ(view.controlRow()->detail(), longDetail);
}

TEST_F(SettingsViewSwitches, TheFloatingBarSwitchShowsAndHidesTheBar)
{
    SettingsView view(studio(), {});
    view.show();
    QAbstractButton* toggle = switchNamed(view, "Floating bar");
    ASSERT_TRUE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->visible);
    EXPECT_EQ(bar->calls.last(), QStringLiteral("hide"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(bar->visible);
}

TEST_F(SettingsViewSwitches, AccountRowByPairingAndBusy)
{
    SettingsView view(studio(), {});
    EXPECT_EQ(view.accountRow()->title(), QStringLiteral("Not paired"));
    EXPECT_TRUE(view.disconnectButton()->isHidden());
    studio().setServer(QStringLiteral("https://agents.example.org"));
    studio().setPaired(true);
    EXPECT_EQ(view.accountRow()->title(), QStringLiteral("Paired with agents.example.org"));
    EXPECT_FALSE(view.disconnectButton()->isHidden());
    EXPECT_EQ(view.disconnectButton()->accessibleName(), QStringLiteral("Disconnect computer"));
    studio().setBusy(true);
    EXPECT_FALSE(view.disconnectButton()->isEnabled());
    // Busy disables only the way out.
    EXPECT_TRUE(view.switchNamed(QStringLiteral("Floating bar"))->isEnabled());
    EXPECT_TRUE(view.findChild<QAbstractButton*>(QStringLiteral("copySupportBundle"))->isEnabled());
}

TEST_F(SettingsViewSwitches, OpenAsksForTheDemoWindow)
{
    QStringList opened;
    SettingsView view(studio(), [&opened](const QString& id) { opened << id; });
    QTest::mouseClick(view.findChild<QAbstractButton*>(QStringLiteral("openDemo")), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{QStringLiteral("demo")});
}

TEST_F(SettingsViewSwitches, ALongerDetailGrowsTheWindow)
{
    // Without trust, with the switch on, the control row has its short permission text.
    controls.permitted = false;
    studio().setAllowControl(true);
    SettingsView view(studio(), {});
    view.show();
    view.sync();
    const int shortHeight = view.height();
    EXPECT_EQ(view.width(), SettingsView::fixedWidth);
    controls.permitted = true;
    view.sync();
    EXPECT_GT(view.height(), shortHeight);
    // No line of any detail is clipped.
    for (const SettingsRow* row : view.findChildren<SettingsRow*>()) {
        const QLabel* detail = row->detailLabel();
        EXPECT_GE(detail->height(), detail->heightForWidth(detail->width())) << row->title().toStdString();
    }
}

} // namespace kavo::test
