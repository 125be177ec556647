#pragma once

#include "unit/model/ModelFixture.h"

#include "Kavo/model/Studio.h"
#include "Kavo/ui/main/StudioView.h"
#include "Kavo/ui/main/WindowRouter.h"

#include <QCoreApplication>

#include <memory>

namespace kavo::test {

inline CaptureSource windowSource(QString id, QString title)
{
    CaptureSource source;
    source.id = std::move(id);
    source.title = std::move(title);
    source.windowIDs = {7};
    return source;
}

inline CaptureSource displaySource(QString id)
{
    CaptureSource source;
    source.id = std::move(id);
    source.title = QStringLiteral("Entire display %1 (includes other visible apps)").arg(source.id.mid(8));
    return source;
}

// The main window's content over a model on fakes, with two windows and a display listed.
class MainViewTest : public ModelTest {
protected:
    StudioView& view()
    {
        if (!m_view) {
            studio().setSources({windowSource(QStringLiteral("window-1"), QStringLiteral("Notes \u2014 Groceries")),
                                 windowSource(QStringLiteral("window-2"), QStringLiteral("Editor")),
                                 displaySource(QStringLiteral("display-2"))});
            m_view = std::make_unique<StudioView>(studio(), &router);
            m_view->resize(980, 680);
        }
        return *m_view;
    }

    // Lets the queued sync of this turn run.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    WindowRouter router;

private:
    std::unique_ptr<StudioView> m_view;
};

} // namespace kavo::test
