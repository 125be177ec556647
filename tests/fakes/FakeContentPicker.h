#pragma once

#include "Kavo/platform/ContentPicker.h"

#include <QList>

namespace kavo::test {

// The system's picker as a test drives it: it remembers every presentation and answers only
// when the test says so, with the signals the real picker would emit.
class FakeContentPicker final : public ContentPicker {
    Q_OBJECT
public:
    using ContentPicker::ContentPicker;

    void present(const Configuration& configuration) override { presentations.append(configuration); }

    QList<Configuration> presentations;

    void pick(const Picked& content, bool forStream = false) { Q_EMIT picked(content, forStream); }
    void cancel(bool forStream = false) { Q_EMIT cancelled(forStream); }
    void fail() { Q_EMIT failedToStart(); }
};

} // namespace kavo::test
