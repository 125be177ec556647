#pragma once

#include "Kavo/platform/TextRecognizer.h"

#include <QSize>

#include <memory>
#include <mutex>

namespace tesseract {
class TessBaseAPI;
}

namespace kavo {

// Text recognition with Tesseract 5 and its English data. The engine is loaded on first use
// and kept: loading it costs far more than reading a window. One engine serves every caller,
// one at a time, since an engine is not safe to share between threads.
//
// Screens set their text 11 to 13 pixels high, below what the engine reads well, so the image
// is turned grey and enlarged before recognition; the boxes come back in the image's own
// pixels. The engine's boxes are top-left already.
class TesseractTextRecognizer final : public TextRecognizer {
public:
    TesseractTextRecognizer();
    ~TesseractTextRecognizer() override;

    QList<TextObservation> recognize(const QImage& image) override;

    // How many times the image of that size is enlarged before recognition.
    static int scaleFor(const QSize& size);

private:
    tesseract::TessBaseAPI& engine();

    std::mutex m_mutex;
    std::unique_ptr<tesseract::TessBaseAPI> m_engine; // under m_mutex; absent until first use
};

} // namespace kavo
