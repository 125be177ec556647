#pragma once

#include "Kavo/platform/ContentPicker.h"
#include "Kavo/platform/ShareableContent.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

namespace kavo {

class ScreenCapture;

// The desktop has no picker of its own, so Kavo shows its own dialog: the on-screen windows as
// "<application> - <title>", then the displays. It lists what the capture service offers,
// without the configuration's excluded windows, and answers with the window or display filter
// and its window and display ids. The dialog is shown without a nested event loop; its answer
// arrives through the signals when the user closes it. Lives on the GUI thread.
class ContentPickerDialog final : public ContentPicker {
    Q_OBJECT
public:
    // The capture service must outlive this object.
    explicit ContentPickerDialog(ScreenCapture& capture, QObject* parent = nullptr);
    ~ContentPickerDialog() override;

    // Lists the content and shows the dialog; while one is shown, raises it instead.
    void present(const Configuration& configuration) override;

    // The dialog now on screen, null when none.
    QDialog* dialog() const { return m_dialog; }

private:
    static QCoro::Task<void> list(QPointer<ContentPickerDialog> self, Configuration configuration);
    void show(const ShareableContent& content, const Configuration& configuration);
    void finish(int result);

    ScreenCapture& m_capture;
    QPointer<QDialog> m_dialog;
    ShareableContent m_listed; // what the dialog on screen offers
    bool m_listing = false;
};

} // namespace kavo
