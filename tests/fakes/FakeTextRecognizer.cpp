#include "FakeTextRecognizer.h"

namespace kavo::test {

QList<TextObservation> FakeTextRecognizer::recognize(const QImage& image)
{
    std::lock_guard lock(m_mutex);
    m_imageSizes.append(image.size());
    if (m_error)
        std::rethrow_exception(m_error);
    return m_observations;
}

void FakeTextRecognizer::setObservations(QList<TextObservation> observations)
{
    std::lock_guard lock(m_mutex);
    m_observations = std::move(observations);
}

void FakeTextRecognizer::setError(std::exception_ptr error)
{
    std::lock_guard lock(m_mutex);
    m_error = std::move(error);
}

QList<QSize> FakeTextRecognizer::imageSizes() const
{
    std::lock_guard lock(m_mutex);
    return m_imageSizes;
}

} // namespace kavo::test
