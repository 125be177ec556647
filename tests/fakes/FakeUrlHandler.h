#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace kavo::test {

// Stands in for the desktop's handler of a URL scheme in this process
// (QDesktopServices::setUrlHandler), remembering what it was asked to open.
class FakeUrlHandler : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

} // namespace kavo::test
