#pragma once

#include "Kavo/capture/LocalCapture.h"
#include "Kavo/ui/main/LibraryPage.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

class QVBoxLayout;

namespace kavo {

class DigitCellLabel;
class IconButton;
class RecordingRow;
class StudioCard;
class StudioView;
class Studio;

// "On this computer": the model's recordings, newest first, five to a page in one card, with a
// pager from two pages on. Hidden while the library is empty. The page number is the window's
// view state and survives reloads; rows are kept by recording id while they stay on the page.
class LibraryView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 760;

    explicit LibraryView(Studio& studio, QWidget* parent = nullptr);
    // The library of a main window: its page is the window's, and Delete hands the recording
    // to the window's move-to-Trash confirmation.
    static LibraryView* place(StudioView& view);

    int page() const { return m_page; }
    void setPage(int page);
    LibraryPage shownPage() const;
    // The rows on the page, in the list's order.
    QList<RecordingRow*> rows() const;

    // Reads the model again.
    void sync();

Q_SIGNALS:
    // Delete was pressed on this recording; the window asks before it goes to the Trash.
    void deleteRequested(const kavo::LocalCapture& capture);
    void pageChanged(int page);

protected:
    bool event(QEvent* event) override;

private:
    Studio& m_studio;
    int m_page = 0;
    QWidget* m_pager;
    IconButton* m_previous;
    DigitCellLabel* m_range;
    IconButton* m_next;
    StudioCard* m_card;
    QVBoxLayout* m_list;
    QHash<QUuid, RecordingRow*> m_rows;
    QList<QWidget*> m_dividers;
};

} // namespace kavo
