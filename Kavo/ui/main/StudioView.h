#pragma once

#include "Kavo/capture/LocalCapture.h"
#include "Kavo/platform/shared/CaptureSource.h"
#include "Kavo/ui/main/StudioGround.h"
#include "Kavo/ui/main/StudioPlaces.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include <QMessageBox>

namespace kavo {

class MainPane;
class Studio;
class StudioSidebar;
class StudioSync;
class WindowRouter;

// The main window's content: the sidebar card beside the scrolling main pane, on the window
// ground. It holds the view state the sidebar and the pane share (the recording waiting for
// the move-to-Trash confirmation, the library's page) and runs one coalesced sync per
// event-loop turn for itself and every part registered with onSync().
class StudioView : public StudioGround {
    Q_OBJECT

public:
    static constexpr int pageSize = 5;
    static inline const QString noSourceName = QStringLiteral("this source");

    StudioView(Studio& studio, WindowRouter* router, StudioPlaces places = {}, QWidget* parent = nullptr);
    ~StudioView() override;

    Studio& studio() const { return m_studio; }
    // Null when the window was made without one (Settings then does not open).
    WindowRouter* router() const { return m_router; }

    // The library's current page; 0 when the window opens.
    int page() const { return m_page; }
    void setPage(int page);
    // The recording waiting for the move-to-Trash confirmation. The library sets it; only the
    // confirmation clears it.
    const std::optional<LocalCapture>& deleteCandidate() const { return m_deleteCandidate; }
    void setDeleteCandidate(std::optional<LocalCapture> candidate);
    // The open confirmation, or null.
    QMessageBox* trashConfirmation() const { return m_confirmation.data(); }

    // The display name of the selected source ("this source" when none is selected).
    QString sourceName() const;
    static QString sourceName(const std::optional<CaptureSource>& source);
    static bool isDisplay(const CaptureSource& source);
    // The sources that are windows (every id not beginning "display-") and the displays, in
    // the model's order.
    static QList<CaptureSource> windows(const QList<CaptureSource>& sources);
    static QList<CaptureSource> displays(const QList<CaptureSource>& sources);

    // Calls sync in every coalesced turn, after the view's own parts, while context lives.
    void onSync(QObject* context, std::function<void()> sync);
    // Asks for a sync in the next turn.
    void scheduleSync();
    // Syncs now (tests and first paint).
    void syncNow();

    StudioSidebar& sidebar() const { return *m_sidebar; }
    MainPane& pane() const { return *m_pane; }

Q_SIGNALS:
    void pageChanged(int page);
    void deleteCandidateChanged();

private:
    void sync();
    void syncConfirmation();
    void confirmationFinished(QMessageBox* box, bool move);

    Studio& m_studio;
    WindowRouter* m_router;
    StudioSync* m_sync = nullptr;
    StudioSidebar* m_sidebar = nullptr;
    MainPane* m_pane = nullptr;
    int m_page = 0;
    std::optional<LocalCapture> m_deleteCandidate;
    QPointer<QMessageBox> m_confirmation;
    struct Part {
        QPointer<QObject> context;
        std::function<void()> sync;
    };
    QList<Part> m_parts;
};

} // namespace kavo
