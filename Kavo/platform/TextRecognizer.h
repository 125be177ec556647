#pragma once

#include "Kavo/platform/TextObservation.h"

#include <QImage>
#include <QList>

namespace kavo {

// The text-recognition service: the lines of text an image shows, in reading order.
// Recognition is synchronous and may take a second on a large image; callers keep it off the
// GUI thread. Safe to call from any thread. A failure (no language data, an engine error) is
// thrown as an Error.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    virtual QList<TextObservation> recognize(const QImage& image) = 0;
};

} // namespace kavo
