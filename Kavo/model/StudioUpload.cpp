#include "Kavo/model/Studio.h"

#include "Kavo/agent/UploadReceipt.h"
#include "Kavo/capture/CaptureTransfer.h"
#include "Kavo/platform/TransportError.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/task/CancelledError.h"
#include "Kavo/platform/task/Clock.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kavo {

namespace {

// A cancellation that follows every upload flow running now: the teardown cancels each of
// them, and an upload must stop with whichever flow it serves. The listeners go with it.
class FlowCancellation {
public:
    explicit FlowCancellation(std::initializer_list<const TaskHandle<void>*> flows)
        : m_cancellation(Cancellation::create())
    {
        for (const TaskHandle<void>* flow : flows) {
            if (!*flow || flow->isFinished())
                continue;
            const Cancellation& source = flow->cancellation();
            m_listeners.emplace_back(source, source.addListener([target = m_cancellation] { target.cancel(); }));
        }
    }
    ~FlowCancellation()
    {
        for (const auto& [source, id] : m_listeners)
            source.removeListener(id);
    }
    FlowCancellation(const FlowCancellation&) = delete;
    FlowCancellation& operator=(const FlowCancellation&) = delete;

    const Cancellation& cancellation() const { return m_cancellation; }

private:
    Cancellation m_cancellation;
    std::vector<std::pair<Cancellation, Cancellation::ListenerId>> m_listeners;
};

bool retriable(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        return transport.code() != TransportError::cancelled;
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<QJsonObject> Studio::transferPost(QString path, QJsonObject body, std::optional<QByteArray> chunk,
                                              std::optional<qint64> offset, Cancellation cancellation)
{
    constexpr int attempts = 3;
    cancellation.check();
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            co_return co_await post(path, body, std::nullopt, chunk, offset, cancellation);
        } catch (...) {
            failure = std::current_exception();
        }
        if (attempt == attempts || !retriable(failure))
            std::rethrow_exception(failure);
        if (!co_await m_services.clock.sleep(std::chrono::seconds(attempt), cancellation))
            throw CancelledError();
        cancellation.check();
    }
}

QCoro::Task<void> Studio::upload(QString file, LocalCapture capture)
{
    const FlowCancellation flow{&loop, &manualTask, &retryTask};
    const Cancellation& cancellation = flow.cancellation();

    if (!capture.durationMs || *capture.durationMs < 1)
        throw KavoError(QStringLiteral("Capture duration unavailable. Local video saved."));
    const CaptureTransfer::Fingerprint print = co_await CaptureTransfer::fingerprint(file);
    const QString prefix = QStringLiteral("desktop-upload/") + capture.id.toString(QUuid::WithoutBraces).toLower()
                           + QLatin1Char('/');

    QJsonObject media{{QStringLiteral("width"), capture.width},
                      {QStringLiteral("height"), capture.height},
                      {QStringLiteral("durationMs"), *capture.durationMs}};
    if (capture.layers)
        media.insert(QStringLiteral("layers"), capture.layers->payload());
    const QJsonObject begin{{QStringLiteral("bytes"), print.bytes},
                            {QStringLiteral("sha256"), print.sha256},
                            {QStringLiteral("media"), media}};
    const auto first = UploadReceipt::received(
        co_await transferPost(prefix + QStringLiteral("begin"), begin, std::nullopt, std::nullopt, cancellation));
    if (!first || *first > print.bytes)
        throw KavoError(QStringLiteral("Invalid upload receipt"));

    qint64 received = *first;
    while (received < print.bytes) {
        cancellation.check();
        const qint64 count = std::min(print.bytes - received, uploadChunkSize);
        const QByteArray bytes = co_await CaptureTransfer::chunk(file, received, count);
        const auto next = UploadReceipt::received(
            co_await transferPost(prefix + QStringLiteral("chunk"), {}, bytes, received, cancellation));
        if (!next || *next < received + count || *next > print.bytes)
            throw KavoError(QStringLiteral("Invalid upload offset"));
        setStatus(QStringLiteral("Uploading %1%. Local video saved.").arg(*next * 100 / print.bytes));
        received = *next;
    }
    co_await transferPost(prefix + QStringLiteral("complete"), {}, std::nullopt, std::nullopt, cancellation);
}

} // namespace kavo
