#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace kavo {

// The desktop's handling of files the user owns: open one in its default application, show it
// in the file manager, move it to the Trash. Called on the GUI thread.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Opens the file with the default application for its type; false when that was refused.
    virtual bool open(const QString& path) = 0;

    // Shows the file selected in the file manager, else opens its folder; false when neither
    // could be done.
    virtual QCoro::Task<bool> reveal(QString path) = 0;

    // Moves the file to the user's Trash; never deletes it outright. Throws an Error whose
    // description says why the move failed.
    virtual QCoro::Task<void> recycle(QString path) = 0;
};

} // namespace kavo
