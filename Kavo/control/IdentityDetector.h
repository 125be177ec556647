#pragma once

#include "Kavo/platform/AXElement.h"
#include "Kavo/platform/AXValue.h"

#include <QRectF>
#include <QString>

#include <optional>

namespace kavo {

class Accessibility;

// Finds where the user's full name shows in another application's window (an account button,
// a "signed in as" line), so that recordings can mark those places.
//
// The name matches as a substring with letter case and diacritics ignored. A text "names" the
// user only when it is at most 24 characters longer than the name; an element's whole frame
// is reported only when it is at most 600 x 120 points, so a large panel that mentions the name
// somewhere is not marked whole. Only a text's first 4096 UTF-16 units are searched.
class IdentityDetector {
public:
    // The user's full name, the real-name field of the passwd entry, trimmed; absent unless it
    // has at least two words and five characters. Computed once per process.
    static const std::optional<QString>& identityName();
    // The detector for identityName().
    static const IdentityDetector& user();

    // A detector for this name, under the same rule as identityName(): a name that does not
    // qualify leaves the detector without one, and it then reports nothing.
    explicit IdentityDetector(const std::optional<QString>& fullName);

    const std::optional<QString>& name() const { return m_name; }

    // Whether "AXValue", "AXTitle" or "AXDescription" is a string that shows the name.
    bool showsIdentity(const AXValues& values) const;
    // Whether the text shows the name and is at most 24 characters longer than it.
    bool namesIdentity(const QString& text) const;
    // Where the name's first occurrence lies in the text, in UTF-16 units; absent when it
    // does not occur.
    std::optional<AXRange> find(const QString& text) const;

    // The rectangle in screen points where the element shows the name, or absent. For a static
    // text the bounds of the name's own characters (with a margin), else, when the
    // application cannot tell them, the element's frame; for other elements the frame.
    std::optional<QRectF> identityBox(Accessibility& accessibility, const AXElement& element, const AXValues& values,
                                      const QString& role, const QRectF& frame) const;

private:
    bool shows(const QString& text) const;

    std::optional<QString> m_name;
    qsizetype m_nameLength = 0; // in characters
    QString m_folded;           // the name without case and diacritics
};

} // namespace kavo
