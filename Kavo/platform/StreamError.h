#pragma once

#include "Kavo/platform/Error.h"

namespace kavo {

// A failure of a capture stream. The codes are those the user texts and failure codes are
// keyed on, so every capture backend reports its failures in these terms.
class StreamError : public Error {
public:
    static inline const QString errorDomain = QStringLiteral("Kavo.CaptureStream");

    enum Code : int {
        userDeclined = -3801,
        failedToStart = -3802,
        missingEntitlements = -3803,
        failedApplicationConnectionInvalid = -3804,
        failedApplicationConnectionInterrupted = -3805,
        failedNoMatchingApplicationContext = -3806,
        attemptToStartStreamState = -3807,
        attemptToStopStreamState = -3808,
        attemptToUpdateFilterState = -3809,
        attemptToConfigState = -3810,
        internalError = -3811,
        invalidParameter = -3812,
        noWindowList = -3813,
        noDisplayList = -3814,
        noCaptureSource = -3815,
        removingStream = -3816,
        userStopped = -3817,
        failedToStartAudioCapture = -3818,
        failedToStopAudioCapture = -3819,
        failedToStartMicrophoneCapture = -3820,
        systemStoppedStream = -3821,
    };

    StreamError(int code, QString description) : Error(errorDomain, code, std::move(description)) {}
};

} // namespace kavo
