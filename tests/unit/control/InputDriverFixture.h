#pragma once

#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/control/InputDriver.h"
#include "Kavo/control/InputError.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeEventPoster.h"
#include "fakes/FakeWindowServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavo::test {

// One shared window of application 42 (window number 7) on fakes, with a driver made on first
// use. Everything the driver waits for passes on the fake clock at once.
class InputDriverTest : public testing::Test {
protected:
    static constexpr qint32 appPid = 42;
    static constexpr std::uint32_t sharedNumber = 7;
    static inline const QRectF windowFrame {100, 50, 900, 700};

    using Kind = FakeEventPoster::Event::Kind;

    InputDriverTest()
    {
        app = ax.addApplication(appPid, FakeElement {.attributes = {{QStringLiteral("AXFrontmost"), false}},
                                                     .settable = {QStringLiteral("AXFrontmost")}});
        window = ax.add(app, FakeElement {.id = QStringLiteral("window"), .role = QStringLiteral("AXWindow"),
                                          .title = QStringLiteral("Doc"), .frame = windowFrame});
        windows.setWindows({shared()});
    }

    static WindowInfo shared()
    {
        return WindowInfo {.number = sharedNumber, .ownerPID = appPid, .bounds = windowFrame, .name = QStringLiteral("Doc"),
                           .onScreen = true};
    }

    InputDriver& driver()
    {
        if (!m_driver) {
            m_reader = std::make_unique<AccessibilityOutline>(ax, windows, appPid, sharedNumber);
            m_driver = std::make_unique<InputDriver>(
                *m_reader,
                InputDriver::Services {ax, windows, events, clock, [](double low, double high) { return (low + high) / 2; }},
                clock.now(), cancellation);
        }
        return *m_driver;
    }

    void setFront(bool front) { ax.setAttribute(app, QStringLiteral("AXFrontmost"), front); }

    // An element in the window; its frame makes it the hit at its points.
    AXElement add(FakeElement element) { return ax.add(window, std::move(element)); }

    // Another application's window over the shared one.
    void cover(const QRectF& area, qint64 owner = 99, std::uint32_t number = 8)
    {
        if (owner != appPid)
            ax.addApplication(qint32(owner), FakeElement {.children = {{.role = QStringLiteral("AXWindow"), .frame = area}}});
        auto list = windows.onScreenWindows();
        list.prepend(WindowInfo {.number = number, .ownerPID = owner, .bounds = area, .name = {}, .onScreen = true});
        windows.setWindows(list);
    }

    // A text element that behaves like a toolkit's: a write of "AXSelectedText" replaces the
    // selection (or inserts at the caret) and leaves the caret after it.
    AXElement textField(QString id, QString value, QString role = QStringLiteral("AXTextField"),
                        QRectF frame = QRectF(150, 100, 200, 24))
    {
        const AXElement element = add(FakeElement {
            .id = std::move(id), .role = std::move(role), .value = std::move(value), .frame = frame,
            .attributes = {{QStringLiteral("AXSelectedTextRange"), AXRange {0, 0}}},
            .settable = {QStringLiteral("AXValue"), QStringLiteral("AXSelectedText"), QStringLiteral("AXSelectedTextRange"),
                         QStringLiteral("AXFocused")}});
        ax.onSet(element, QStringLiteral("AXSelectedText"), [](FakeAccessibility& fake, const AXElement& e, const AXValue& v) {
            const QString text = fake.copyAttributeValue(e, QStringLiteral("AXValue")).value.string().value_or(QString());
            const AXRange range =
                fake.copyAttributeValue(e, QStringLiteral("AXSelectedTextRange")).value.range().value_or(AXRange {});
            const QString piece = *v.string();
            fake.setAttribute(e, QStringLiteral("AXValue"),
                              text.left(range.location) + piece + text.mid(range.location + range.length));
            fake.setAttribute(e, QStringLiteral("AXSelectedTextRange"), AXRange {range.location + piece.size(), 0});
            return AXError::success;
        });
        return element;
    }

    QString value(const AXElement& element)
    {
        return ax.copyAttributeValue(element, QStringLiteral("AXValue")).value.string().value_or(QStringLiteral("<none>"));
    }

    QStringList timelineTypes()
    {
        QStringList types;
        for (const QVariantMap& entry : driver().timeline())
            types.append(entry.value(QStringLiteral("type")).toString());
        return types;
    }

    // The description of the InputError that `action` throws; "" when it throws none.
    template <typename Action>
    static QString failure(Action&& action)
    {
        try {
            action();
        } catch (const InputError& error) {
            return error.description();
        }
        return QString();
    }

    FakeAccessibility ax;
    FakeWindowServer windows;
    FakeEventPoster events;
    FakeClock clock;
    Cancellation cancellation = Cancellation::create();
    AXElement app;
    AXElement window;

private:
    std::unique_ptr<AccessibilityOutline> m_reader;
    std::unique_ptr<InputDriver> m_driver;
};

} // namespace kavo::test
