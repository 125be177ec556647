#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace kavo {

// Reads a finished recording back for upload: its size and SHA-256, then its bytes piece by
// piece. The reads run on the utility pool and are awaited, so hashing up to 256 MiB never
// stalls the GUI thread; each call opens its own file and shares nothing.
//
// Rule failures are KavoError with the user's text; opening, seeking and reading failures
// are SystemError with the system's own text.
class CaptureTransfer {
public:
    CaptureTransfer() = delete;

    static constexpr qint64 readSize = 4 * 1'048'576;
    // The largest video that may be uploaded; exactly this size is allowed.
    static constexpr qint64 uploadLimit = 256 * 1'048'576;

    struct Fingerprint {
        qint64 bytes = 0;
        QString sha256; // 64 lower-case hexadecimal digits

        bool operator==(const Fingerprint&) const = default;
    };

    // The file's length and digest. Fails with "Capture exceeds upload limit. Local video
    // saved." as soon as more than uploadLimit bytes were read, and with "Local video is
    // empty." for an empty file.
    static QCoro::Task<Fingerprint> fingerprint(QString path);

    // Exactly count bytes from offset. Fails with "Local video changed while uploading." when
    // the file no longer holds them; a negative offset or a count below 1 is refused.
    static QCoro::Task<QByteArray> chunk(QString path, qint64 offset, qint64 count);
};

} // namespace kavo
