#pragma once

// The stand-in recording the upload-sized benchmarks read: random bytes that no compression or
// cache of content can shorten, the same in every run.

#include "Kavo/capture/CaptureTransfer.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <functional>

namespace kavo::bench {

// Writes size bytes to path in blocks of the transfer's read size and hands each block to
// eachBlock as it goes; false when the file or a block's handler fails.
inline bool writeRecordingFile(const QString& path, qint64 size,
                               const std::function<bool(const QByteArray&)>& eachBlock = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(CaptureTransfer::readSize, Qt::Uninitialized);
    QRandomGenerator random(2001);
    for (qint64 written = 0; written < size; written += block.size()) {
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        if (file.write(block) != block.size() || (eachBlock && !eachBlock(block)))
            return false;
    }
    return true;
}

} // namespace kavo::bench
