#pragma once

#include "Kavo/platform/Accessibility.h"
#include "Kavo/platform/linux/atspi/AtspiBus.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace kavo {

class WindowServer;
class X11WindowControl;

namespace atspi {
class AtspiReader;
} // namespace atspi

// The accessibility service on Linux: the AT-SPI bus, read and written on one accessibility
// thread, its roles, states, interfaces and relations normalised into the AX vocabulary.
// What the bus cannot do is emulated: the element at a screen point starts from the window
// list, raising and activating windows goes through the window manager.
class AtspiAccessibility final : public Accessibility {
public:
    explicit AtspiAccessibility(WindowServer& windows,
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    ~AtspiAccessibility() override;

    AXElement application(qint32 pid) override;
    AXResult<AXValue> copyAttributeValue(const AXElement& element, const QString& attribute,
                                         AXReadHint hint = {}) override;
    AXResult<QList<AXValue>> copyMultipleAttributeValues(const AXElement& element,
                                                         const QStringList& attributes,
                                                         AXReadHint hint = {}) override;
    QList<AXResult<QList<AXValue>>> copyAttributeValuesOfElements(const QList<AXElement>& elements,
                                                                   const QStringList& attributes,
                                                                   AXReadHint hint = {}) override;
    AXResult<QStringList> copyAttributeNames(const AXElement& element) override;
    AXResult<bool> isAttributeSettable(const AXElement& element, const QString& attribute) override;
    AXError setAttributeValue(const AXElement& element, const QString& attribute, const AXValue& value) override;
    AXResult<QStringList> copyActionNames(const AXElement& element) override;
    QList<AXResult<QStringList>> copyActionNamesOfElements(const QList<AXElement>& elements) override;
    AXError performAction(const AXElement& element, const QString& action) override;
    AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& element, const QString& attribute,
                                                      const AXValue& parameter) override;
    AXResult<AXElement> elementAtPosition(QPointF point) override;
    AXResult<qint32> pid(const AXElement& element) override;
    AXError setMessagingTimeout(const AXElement& element, std::chrono::milliseconds timeout) override;
    bool isProcessTrusted() override;
    bool requestTrust() override;

    // Bus calls, and rounds of calls sent together, so far (for measurements of the batch read).
    long callsSent() const;
    long roundsSent() const;
    // Keeps the bus calls of the requests from now on, until they are taken (for measurements
    // that send the same calls again).
    void keepSentCalls();
    std::vector<atspi::AtspiBus::SentCall> takeSentCalls();

private:
    struct Work;

    void refreshTrust();
    // Runs a request about one element on the accessibility thread: `ask` with the element's
    // target, or the failure the element gives.
    template <typename Result, typename Ask>
    Result about(const AXElement& element, Ask ask);

    WindowServer& m_windows;
    std::unique_ptr<atspi::AtspiBus> m_bus;
    std::unique_ptr<atspi::AtspiReader> m_reader;   // used on the accessibility thread only
    std::unique_ptr<X11WindowControl> m_x11;
    std::unique_ptr<Work> m_work;                   // used on the accessibility thread only
    std::atomic<bool> m_trusted {false};
    std::atomic<bool> m_trustRefreshPending {false};
};

} // namespace kavo
