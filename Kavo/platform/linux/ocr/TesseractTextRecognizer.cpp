#include "Kavo/platform/linux/ocr/TesseractTextRecognizer.h"

#include "Kavo/platform/Error.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>

namespace kavo {

namespace {

const QString errorDomain = QStringLiteral("Kavo.TextRecognition");

// A screen's resolution; the enlarged image has that many times more, which the engine's
// size heuristics take into account.
constexpr int screenDotsPerInch = 96;

// Enlarged images beyond this many pixels cost more time than they win accuracy.
constexpr qint64 largestEnlarged = 2560LL * 1600LL;

Error failure(const QString& description) { return Error(errorDomain, 1, description); }

} // namespace

TesseractTextRecognizer::TesseractTextRecognizer() = default;

TesseractTextRecognizer::~TesseractTextRecognizer()
{
    if (m_engine)
        m_engine->End();
}

int TesseractTextRecognizer::scaleFor(const QSize& size)
{
    const qint64 pixels = qint64(size.width()) * size.height();
    return pixels * 9 <= largestEnlarged ? 3 : 2;
}

tesseract::TessBaseAPI& TesseractTextRecognizer::engine()
{
    if (!m_engine) {
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        // The data folder the library was built with; TESSDATA_PREFIX may point elsewhere.
        if (engine->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
            throw failure(QStringLiteral("The English text-recognition data could not be loaded."));
        // Windows hold scattered labels, not pages of prose.
        engine->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        m_engine = std::move(engine);
    }
    return *m_engine;
}

QList<TextObservation> TesseractTextRecognizer::recognize(const QImage& image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    const int scale = scaleFor(image.size());
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8)
                            .scaled(image.width() * scale, image.height() * scale, Qt::IgnoreAspectRatio,
                                    Qt::SmoothTransformation);

    std::lock_guard lock(m_mutex);
    tesseract::TessBaseAPI& api = engine();
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    api.SetSourceResolution(screenDotsPerInch * scale);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        throw failure(QStringLiteral("Text recognition failed."));
    }

    QList<TextObservation> lines;
    const std::unique_ptr<tesseract::ResultIterator> line(api.GetIterator());
    const auto level = tesseract::RIL_TEXTLINE;
    if (line && !line->Empty(level)) {
        do {
            const std::unique_ptr<char[]> text(line->GetUTF8Text(level));
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!text || !line->BoundingBox(level, &left, &top, &right, &bottom))
                continue;
            // Back to the image's own pixels, within the image.
            const QRectF box = QRectF(QPointF(left, top) / scale, QPointF(right, bottom) / scale)
                                   .intersected(QRectF(QPointF(0, 0), QSizeF(image.size())));
            lines.append(TextObservation{QString::fromUtf8(text.get()), box,
                                         std::clamp(double(line->Confidence(level)) / 100.0, 0.0, 1.0)});
        } while (line->Next(level));
    }
    api.Clear();
    return lines;
}

} // namespace kavo
