#pragma once

#include <QString>
#include <QStringList>

namespace kavo::fixture {

// One line on standard output per state change, flushed at once, so that a test reading the
// pipe sees an action's effect as soon as the application has seen it. Fields are separated
// by single blanks; the last field may hold blanks, and line breaks and backslashes in it
// are written as \n and \\ so that every report stays one line.
void report(const QString& event, const QStringList& fields = {});

// The escaping of the last field, for tests that compare values.
QString escapeField(const QString& text);

} // namespace kavo::fixture
