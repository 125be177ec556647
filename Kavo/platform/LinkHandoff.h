#pragma once

#include <QObject>
#include <QUrl>

namespace kavo {

// One running application per session: the first process claims the session-wide name and
// receives the links; a later one hands its link to the first and exits.
class LinkHandoff : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LinkHandoff() override = default;

    // True when this process is now the one that receives links.
    virtual bool claim() = 0;
    // Gives the link to the process that claimed the name; false when none took it.
    virtual bool handOff(const QUrl& link) = 0;

Q_SIGNALS:
    // A link handed over by another process (only after a successful claim).
    void linkReceived(const QUrl& link);
};

} // namespace kavo
