#pragma once

#include "Kavo/platform/shared/CaptureSource.h"
#include "Kavo/platform/ContentPicker.h"

#include <QObject>

#include <functional>

namespace kavo {

// Presents the system's content picker with the application's rules and turns its one answer
// into a CaptureSource. The model makes one on first use and keeps it; everything runs on the
// GUI thread, whichever thread the picker answers on.
class SourcePicker : public QObject {
    Q_OBJECT
public:
    // The picker must outlive this object.
    explicit SourcePicker(ContentPicker& picker, QObject* parent = nullptr);

    // Installed by the model. At most one of them is called per present(), and only while
    // accepting.
    std::function<void(const CaptureSource&)> selected;
    std::function<void()> canceled;
    // The picker failed, or the picked content has no usable size.
    std::function<void()> failed;

    // From present() until the first answer has been handled.
    bool accepting() const { return m_accepting; }

    // Offers windows and displays, the application's own windows left out except the demo
    // window (the top-level widget or window whose objectName is "demo"). Returns at once.
    void present();

private:
    void handlePicked(const kavo::ContentPicker::Picked& content, bool forStream);
    void handleCancelled(bool forStream);
    void handleFailed();

    ContentPicker& m_picker;
    bool m_accepting = false;
};

} // namespace kavo
