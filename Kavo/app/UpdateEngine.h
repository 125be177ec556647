#pragma once

#include <QSet>
#include <QString>

#include <functional>

namespace kavo {

// The software-update component as the application sees it: started once, it asks its
// delegate before every check and before relaunching into an installed update, and which
// channels it may offer.
class UpdateEngine {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // Throws KavoError to refuse the check.
        virtual void mayPerformUpdateCheck() = 0;
        // True: the relaunch waits until install is called (once).
        virtual bool shouldPostponeRelaunch(std::function<void()> install) = 0;
        // The channels besides the default one.
        virtual QSet<QString> allowedChannels() const = 0;
    };

    virtual ~UpdateEngine() = default;
    // Starts the updater with this delegate, which outlives it.
    virtual void start(Delegate& delegate) = 0;
};

} // namespace kavo
