#include "ModelFixture.h"

#include "Kavo/capture/KavoError.h"

namespace kavo::test {

namespace {

CaptureSource window(std::uint32_t number, QString title)
{
    return {QStringLiteral("window-%1").arg(number), std::move(title), {}, 800, 600, {number}, {}};
}

WindowInfo listed(std::uint32_t number, qint64 pid)
{
    return {number, pid, QRectF(0, 0, 800, 600), 0, 1, QStringLiteral("w"), true};
}

QString refusal(Studio& studio)
{
    try {
        studio.desktopControl();
    } catch (const KavoError& error) {
        return error.message();
    }
    return {};
}

} // namespace

class StudioDesktopControl : public ModelTest {
protected:
    void SetUp() override
    {
        // Windows 1 and 2 belong to one editor (pid 100), window 3 to another program.
        studio().setSources({window(1, QStringLiteral("Draft")), window(2, QStringLiteral("Notes")),
                             window(3, QStringLiteral("Terminal")),
                             CaptureSource{QStringLiteral("display-9"), QStringLiteral("Display"), {}, 1920, 1080, {}, {9}}});
        windows.setWindows({listed(1, 100), listed(2, 100), listed(3, 300)});
        controls.processOfWindow = {{1, 100}, {2, 100}, {3, 300}};
        studio().setAllowControl(true);
    }
};

TEST_F(StudioDesktopControl, RefusalsComeInOrder)
{
    const QString off = QStringLiteral(
        "local_method_forbidden: turn on Let your agent operate the shared window in Kavo Settings");
    const QString display = QStringLiteral("local_method_forbidden: share a window, not a display");
    struct Case {
        bool allowControl;
        QString selection;
        QString refusal;
    };
    const Case cases[] = {
        {false, {}, off},
        {false, QStringLiteral("window-1"), off},
        {true, {}, display},
        {true, QStringLiteral("display-9"), display},
        {true, QStringLiteral("window-404"), display}, // selected but no longer listed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection.toStdString());
        studio().setAllowControl(c.allowControl);
        studio().setSelection(c.selection);
        EXPECT_EQ(refusal(studio()), c.refusal);
        EXPECT_FALSE(studio().controlReady());
    }
    EXPECT_TRUE(controls.made.isEmpty());
}

TEST_F(StudioDesktopControl, TheControlIsReusedOnlyForTheSameWindowOfTheSameProcess)
{
    studio().setSelection(QStringLiteral("window-1"));
    EXPECT_TRUE(studio().controlReady());
    const auto first = studio().desktopControl();
    EXPECT_EQ(studio().desktopControl(), first) << "two methods on one window share the control";

    // Another window of the same program is another window: the agent must operate the one
    // shared now.
    studio().setSelection(QStringLiteral("window-2"));
    const auto second = studio().desktopControl();
    EXPECT_NE(second, first);

    studio().setSelection(QStringLiteral("window-3"));
    const auto third = studio().desktopControl();
    EXPECT_NE(third, second);

    // The window's number now belongs to another process (the old window closed and the
    // number was reused).
    windows.setWindows({listed(1, 100), listed(2, 100), listed(3, 400)});
    EXPECT_NE(studio().desktopControl(), third);

    // A window the server no longer knows gets a fresh control too.
    windows.setWindows({});
    const auto beforeGone = studio().control;
    EXPECT_NE(studio().desktopControl(), beforeGone);
    EXPECT_EQ(controls.made, (QList<std::uint32_t>{1, 2, 3, 3, 3}));
}

TEST_F(StudioDesktopControl, AFailedCreationKeepsThePreviousControl)
{
    studio().setSelection(QStringLiteral("window-1"));
    const auto first = studio().desktopControl();
    studio().setSelection(QStringLiteral("window-3"));
    controls.makeError = std::make_exception_ptr(KavoError(QStringLiteral("local_method_forbidden: denied")));
    EXPECT_EQ(refusal(studio()), QStringLiteral("local_method_forbidden: denied"));
    EXPECT_EQ(studio().control, first);
}

TEST_F(StudioDesktopControl, ControlIsReadyOnlyWhenPermitted)
{
    studio().setSelection(QStringLiteral("window-1"));
    controls.permitted = false;
    EXPECT_FALSE(studio().controlReady());
    controls.permitted = true;
    EXPECT_TRUE(studio().controlReady());
}

} // namespace kavo::test
