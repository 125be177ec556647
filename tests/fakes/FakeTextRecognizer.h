#pragma once

#include "Kavo/platform/TextRecognizer.h"

#include <QList>
#include <QSize>

#include <exception>
#include <mutex>

namespace kavo::test {

// Text recognition as a test scripts it: the lines it reports for any image, or the error it
// throws. The sizes of the images it was given are remembered. Safe to call from any thread.
class FakeTextRecognizer final : public TextRecognizer {
public:
    QList<TextObservation> recognize(const QImage& image) override;

    void setObservations(QList<TextObservation> observations);
    void setError(std::exception_ptr error);
    QList<QSize> imageSizes() const;

private:
    mutable std::mutex m_mutex;
    QList<TextObservation> m_observations;
    std::exception_ptr m_error;
    QList<QSize> m_imageSizes;
};

} // namespace kavo::test
