#pragma once

#include "Kavo/platform/ContentFilter.h"

#include <QFlags>
#include <QList>
#include <QObject>

#include <cstdint>

namespace kavo {

// The system's picker of a window or display to share. present() shows it and returns at
// once; the user's answer comes later through one of the signals, which may be emitted on any
// thread (connect with a queued connection to handle them on your own).
class ContentPicker : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        singleWindow = 1,
        singleDisplay = 16,
    };
    Q_DECLARE_FLAGS(Modes, Mode)

    struct Configuration {
        Modes allowedModes = Modes(Mode::singleWindow) | Mode::singleDisplay;
        bool allowsChangingSelectedContent = false;
        // Windows never offered (their numbers), such as the application's own.
        QList<std::uint32_t> excludedWindows;
        int maximumStreamCount = 1;

        bool operator==(const Configuration&) const = default;
    };

    // What the user picked: a filter of one window or one display whose contentRect is the
    // content's frame in points, the pixels per point, and the windows and displays it includes.
    struct Picked {
        ContentFilter filter;
        double pointPixelScale = 1;
        QList<std::uint32_t> windowIDs;
        QList<std::uint32_t> displayIDs;

        bool operator==(const Picked&) const = default;
    };

    using QObject::QObject;
    ~ContentPicker() override = default;

    virtual void present(const Configuration& configuration) = 0;

Q_SIGNALS:
    // forStream: the answer changes the content of a running stream instead of answering a
    // presentation.
    void picked(const kavo::ContentPicker::Picked& content, bool forStream);
    void cancelled(bool forStream);
    // The picker could not be shown; why is not told.
    void failedToStart();
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ContentPicker::Modes)

} // namespace kavo

Q_DECLARE_METATYPE(kavo::ContentPicker::Picked)
