#pragma once

#include "InputDriverFixture.h"
#include "Kavo/capture/KavoError.h"
#include "Kavo/control/DesktopControl.h"
#include "fakes/FakeScreenCapture.h"
#include "fakes/FakeTextRecognizer.h"
#include "fakes/FakeWindowControl.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

namespace kavo::test {

// The input driver's shared window (application 42, window 7) with a Save button, a check
// box, a text field and the user's name in a label; another application (99, window 8) is in
// front. The control is made on first use; every pause passes on the fake clock at once.
class DesktopControlTest : public InputDriverTest {
protected:
    static constexpr qint32 otherPid = 99;
    static constexpr std::uint32_t otherNumber = 8;

    DesktopControlTest() : wm(windows), identity(QStringLiteral("Ada Lovelace"))
    {
        ax.setActions(window, {QStringLiteral("AXRaise")});
        save = ax.add(window, FakeElement {.id = QStringLiteral("save"), .role = QStringLiteral("AXButton"),
                                           .title = QStringLiteral("Save"), .frame = QRectF(120, 70, 80, 30),
                                           .actions = {QStringLiteral("AXPress")}});
        remember = ax.add(window, FakeElement {.id = QStringLiteral("remember"), .role = QStringLiteral("AXCheckBox"),
                                               .title = QStringLiteral("Remember"), .value = qint64(0),
                                               .frame = QRectF(120, 120, 120, 24), .actions = {QStringLiteral("AXPress")}});
        name = ax.add(window, FakeElement {.id = QStringLiteral("name"), .role = QStringLiteral("AXTextField"),
                                           .title = QStringLiteral("Name"), .value = QString(),
                                           .frame = QRectF(120, 160, 200, 24),
                                           .attributes = {{QStringLiteral("AXSelectedTextRange"), AXRange {0, 0}}},
                                           .settable = {QStringLiteral("AXValue"), QStringLiteral("AXFocused"),
                                                        QStringLiteral("AXSelectedTextRange")}});
        ax.add(window, FakeElement {.role = QStringLiteral("AXStaticText"), .value = QStringLiteral("Ada Lovelace"),
                                    .frame = QRectF(550, 60, 100, 20)});
        ax.onAction(remember, QStringLiteral("AXPress"), [](FakeAccessibility& fake, const AXElement& e) {
            const qint64 now = fake.copyAttributeValue(e, QStringLiteral("AXValue")).value.integer().value_or(0);
            fake.setAttribute(e, QStringLiteral("AXValue"), qint64(now ? 0 : 1));
            return AXError::success;
        });
        ax.addApplication(otherPid, FakeElement {.children = {{.role = QStringLiteral("AXWindow"),
                                                               .frame = QRectF(1200, 0, 300, 300)}}});
        windows.setWindows({
            WindowInfo {.number = otherNumber, .ownerPID = otherPid, .bounds = QRectF(1200, 0, 300, 300),
                        .name = QStringLiteral("Other"), .onScreen = true},
            WindowInfo {.number = sharedNumber, .ownerPID = appPid, .bounds = windowFrame, .name = QStringLiteral("Doc"),
                        .onScreen = true},
        });
        wm.setApplicationID(sharedNumber, QStringLiteral("org.example.Notes"));
        wm.setApplicationID(otherNumber, QStringLiteral("org.example.Other"));
        wm.setActiveWindow(otherNumber);
    }

    DesktopControl::Services services()
    {
        return {ax, windows, wm, events, capture, recognizer, clock};
    }

    DesktopControl::Settings settings()
    {
        DesktopControl::Settings s;
        s.webOrigin = [] { return QStringLiteral("https://agent.example"); };
        s.visualOnlyApps = [this] { return visualOnly; };
        s.trace = [this](const QByteArray& line) { traced.append(QString::fromUtf8(line)); };
        s.identity = &identity;
        s.random = [](double low, double high) { return (low + high) / 2; };
        return s;
    }

    DesktopControl& control()
    {
        if (!m_control)
            m_control = std::make_unique<DesktopControl>(sharedNumber, services(), settings());
        return *m_control;
    }

    // The shared application in front, as the accessibility service and the window manager see it.
    void setFront(bool front)
    {
        ax.setAttribute(app, QStringLiteral("AXFrontmost"), front);
        wm.setActiveWindow(front ? sharedNumber : otherNumber);
    }

    static QJsonArray args(const char* json) { return QJsonDocument::fromJson(json).array(); }

    // The text of the error the call throws; "" when it throws none.
    QString failing(const QString& method, const QJsonArray& arguments = {})
    {
        try {
            control().handle(method, arguments);
        } catch (const Error& error) {
            return error.description();
        }
        return QString();
    }

    QString ref(const QString& label)
    {
        const QString outline = control().handle(QStringLiteral("readPage")).toString();
        for (const QString& line : outline.split(u'\n'))
            if (line.contains(label)) {
                const qsizetype at = line.indexOf(QStringLiteral("ref_"));
                qsizetype end = at + 4;
                while (end < line.size() && line[end].isDigit())
                    ++end;
                return line.mid(at, end - at);
            }
        return QString();
    }

    FakeWindowControl wm;
    FakeScreenCapture capture;
    FakeTextRecognizer recognizer;
    IdentityDetector identity;
    QStringList visualOnly;
    QStringList traced;
    AXElement save, remember, name;

private:
    std::unique_ptr<DesktopControl> m_control;
};

} // namespace kavo::test
