// The Tesseract engine on screen-sized text: what it reads, where, and with one engine for
// several threads.
#include "Kavo/platform/linux/ocr/TesseractTextRecognizer.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace kavo {
namespace {

struct Painted {
    QString text;
    QRect box; // where its ink lies, image pixels
};

// Two labels in a 13-pixel interface font, as a window shows them.
std::pair<QImage, std::vector<Painted>> labels()
{
    QImage image(640, 240, QImage::Format_RGB32);
    image.fill(QColor(0xf5, 0xf5, 0xf5));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    std::vector<Painted> painted{{QStringLiteral("Invoice 42 paid"), {}}, {QStringLiteral("Open the settings"), {}}};
    const std::vector<QPoint> baselines{{24, 40}, {330, 190}};
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    for (std::size_t i = 0; i < painted.size(); ++i) {
        painter.drawText(baselines[i], painted[i].text);
        painted[i].box = metrics.tightBoundingRect(painted[i].text).translated(baselines[i]);
    }
    return {image, painted};
}

TEST(TesseractTextRecognizer, ReadsInterfaceTextWhereItIsDrawn)
{
    const auto [image, painted] = labels();
    TesseractTextRecognizer recognizer;
    const QList<TextObservation> lines = recognizer.recognize(image);
    ASSERT_EQ(lines.size(), qsizetype(painted.size()));
    for (std::size_t i = 0; i < painted.size(); ++i) {
        SCOPED_TRACE(painted[i].text.toStdString());
        const TextObservation& line = lines[qsizetype(i)];
        EXPECT_EQ(line.text.trimmed(), painted[i].text);
        EXPECT_GE(line.confidence, 0.4);
        EXPECT_LE(line.confidence, 1.0);
        // In the image's own pixels, top-left origin, within a few pixels of the ink.
        const QRectF ink(painted[i].box);
        EXPECT_LE(std::abs(line.box.left() - ink.left()), 4) << line.box.left();
        EXPECT_LE(std::abs(line.box.top() - ink.top()), 4) << line.box.top();
        EXPECT_LE(std::abs(line.box.right() - ink.right()), 4) << line.box.right();
        EXPECT_LE(std::abs(line.box.bottom() - ink.bottom()), 4) << line.box.bottom();
    }

    QImage blank(320, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(recognizer.recognize(blank).isEmpty());
    EXPECT_TRUE(recognizer.recognize(QImage()).isEmpty());
}

TEST(TesseractTextRecognizer, OneEngineServesSeveralThreads)
{
    const QImage image = labels().first;
    TesseractTextRecognizer recognizer;
    const QList<TextObservation> alone = recognizer.recognize(image);
    ASSERT_FALSE(alone.isEmpty());
    std::vector<std::future<QList<TextObservation>>> readers;
    for (int i = 0; i < 3; ++i)
        readers.push_back(std::async(std::launch::async, [&] { return recognizer.recognize(image); }));
    for (auto& reader : readers)
        EXPECT_EQ(reader.get(), alone);
}

} // namespace
} // namespace kavo
