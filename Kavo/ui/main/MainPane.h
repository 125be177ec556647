#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kavo {

class ActionCard;
class StatusLine;
class StudioView;

// The main window's right-hand column: the page title, then the places of the update
// banner and the preview stage, the action card with the status line, and the place of the
// library (shown only while there are local recordings).
class MainPane : public QWidget {
    Q_OBJECT

public:
    static inline const QString titleTip =
        QStringLiteral("Choose what your agent may capture, then share it. Nothing is recorded or uploaded without that click.");

    explicit MainPane(StudioView& view, QWidget* parent = nullptr);

    // Fill a place with its view (the pane takes it); null empties it.
    void setUpdateBanner(QWidget* banner);
    void setPreviewStage(QWidget* stage);
    void setLibrary(QWidget* library);
    QWidget* updateBanner() const;
    QWidget* previewStage() const;
    QWidget* library() const;

    // The title for a state: recording first, then connected.
    static QString title(bool connected, bool recording);

    // Reads the model into the widgets; never writes it.
    void sync();

    QLabel& pageTitle() const { return *m_title; }
    ActionCard& actionCard() const { return *m_card; }
    StatusLine& statusLine() const { return *m_status; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill(QWidget* place, QWidget* content);
    void syncPlaces();

    StudioView& m_view;
    QLabel* m_title = nullptr;
    QWidget* m_banner = nullptr;
    QWidget* m_stage = nullptr;
    ActionCard* m_card = nullptr;
    StatusLine* m_status = nullptr;
    QWidget* m_library = nullptr;
};

} // namespace kavo
