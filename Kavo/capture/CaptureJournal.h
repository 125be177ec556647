#pragma once

#include "Kavo/capture/LocalCapture.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>

namespace kavo {

// The local library: one folder holding, per recording, the video "Kavo-<UUID>.mp4" and the
// manifest "<UUID>.json". It keeps no memory of its own; every listing reads the folder again,
// so the folder is the only truth across crashes and restarts. Used from the GUI thread only.
//
// Failures of the file system are thrown as SystemError.
struct CaptureJournal {
    static constexpr std::chrono::seconds uploadedRetention{2'592'000}; // 30 days

    QString directory;

    // ~/Movies/Kavo of the current user.
    static QString defaultDirectory();

    explicit CaptureJournal(QString directory = defaultDirectory());

    // Where the recording's video is; touches nothing.
    QString file(const LocalCapture& capture) const;
    QString manifestFile(const QUuid& id) const;

    // Creates or replaces the manifest atomically: the folder (and any missing parent) is
    // created with mode 0700, the manifest is written with mode 0600 to a temporary file that
    // then replaces the old one, so an earlier manifest survives a failed save.
    void save(const LocalCapture& capture) const;

    // Deletes the manifest; a missing one is no error. The video stays.
    void removeManifest(const LocalCapture& capture) const;

    // Every valid manifest, newest first; equal times keep file-name order. A missing folder
    // lists as empty (and is not created); damaged or misnamed manifests are skipped silently.
    // Throws only when the folder exists and cannot be listed.
    QList<LocalCapture> load() const;

    // Repairs what a crash left behind: recording and finalizing become interrupted, uploading
    // becomes saved; each changed manifest is written back at once. The first failing write is
    // thrown (the ones before it stay written).
    QList<LocalCapture> recover() const;

    // Whether a recording of this id already has a manifest or a video on disk, readable or
    // not. load() knows nothing of orphan videos or damaged manifests, so a new recording asks
    // this before it takes an id, to never overwrite a file. When the folder cannot be
    // searched the id counts as taken.
    bool isTaken(const QUuid& id) const;

    // The uploaded captures older than the retention (strictly), in their given order.
    // now comes from the model's clock.
    static QList<LocalCapture> expired(const QList<LocalCapture>& captures, const QDateTime& now,
                                       std::chrono::seconds retention = uploadedRetention);

    bool operator==(const CaptureJournal&) const = default;
};

} // namespace kavo
