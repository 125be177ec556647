#pragma once

#include "Kavo/control/IdentityDetector.h"
#include "Kavo/control/OutlineSnapshot.h"
#include "Kavo/control/RecognizedLine.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>

namespace kavo {

class Accessibility;
class ScreenCapture;
class TextRecognizer;

// Completes an outline snapshot from the shared window's pixels, for windows that show little
// of their content to the accessibility service (canvas applications above all): every
// recognised line that no accessibility target covers becomes a numbered target marked
// visual, all recognised text joins the visible text, and where the user's full name shows
// joins the identity rectangles.
//
// The pixels are the window's own image as the capture service composes it, never a
// rectangle of the screen: whatever lies over the shared window (a password manager, a
// terminal) must not reach the agent.
//
// It keeps no state of its own; the services it is given outlive it. Its calls block the
// calling thread (the desktop control's worker, never the GUI thread).
class VisualOutline {
public:
    VisualOutline(ScreenCapture& capture, TextRecognizer& recognizer, Accessibility& accessibility,
                  const IdentityDetector& identity = IdentityDetector::user(),
                  std::chrono::milliseconds screenshotLimit = std::chrono::seconds(5));
    VisualOutline(const VisualOutline&) = delete;
    VisualOutline& operator=(const VisualOutline&) = delete;

    // Applications that draw their own interface: their windows are always recognised, web
    // areas or not. Linux application ids (the desktop-file id, else the window class).
    static const QSet<QString>& canvasApps();

    // The window's own image, waiting at most the screenshot limit (5 s). Throws "not found:
    // window" when no shareable window has that number, "not found: window on screen" when it
    // has no pixels (minimised), "not found: screenshot in time" when the capture service did
    // not answer in time, or the capture service's error.
    QImage capture(std::uint32_t windowID) const;

    // The lines of text the image shows, located on the window's frame (screen points) by the
    // image's real size; lines below 0.4 confidence or without text are dropped. Throws the
    // recogniser's error.
    QList<RecognizedLine> recognize(const QImage& image, const QRectF& window) const;

    // The snapshot completed by recognition of the window's pixels. Never fails: a failure of
    // the screenshot or of recognition, or nothing recognised, gives the snapshot unchanged.
    // A web snapshot with three or more targets outside the menu bar is left as it is unless
    // forced.
    OutlineSnapshot augment(OutlineSnapshot snapshot, std::uint32_t windowID, qint32 pid, bool force) const;

    // Most visual targets one snapshot gains; characters of a line in its row (its label takes
    // 80, as every label does); characters of the completed visible text.
    static constexpr int targetLimit = 150;
    static constexpr int rowCharacters = 120;
    static constexpr int textLimit = 6000;
    static constexpr double leastConfidence = 0.4;

private:
    OutlineSnapshot merged(OutlineSnapshot snapshot, const QList<RecognizedLine>& lines, const QList<QRectF>& content,
                           qint32 pid) const;

    ScreenCapture& m_capture;
    TextRecognizer& m_recognizer;
    Accessibility& m_accessibility;
    const IdentityDetector m_identity;
    const std::chrono::milliseconds m_screenshotLimit;
};

} // namespace kavo
