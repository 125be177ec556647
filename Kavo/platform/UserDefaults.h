#pragma once

#include <QDateTime>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kavo {

// Strict readers of the user settings: a key that holds a value of another type counts as
// absent. The settings file keeps scalars as text, so a boolean is "true" or "false" and an
// integer is decimal digits; anything else under the key is not that type.
class UserDefaults {
public:
    // The application's one settings store, named after the application itself rather than
    // whatever the process set as its organisation, so that every reader and writer (the
    // model's settings, the capture probe's "captureMaxWidth", ...) opens the same file.
    static std::unique_ptr<QSettings> store();

    static std::optional<bool> boolValue(const QSettings& settings, const QString& key);
    static std::optional<qint64> integerValue(const QSettings& settings, const QString& key);
    static std::optional<QString> stringValue(const QSettings& settings, const QString& key);
    static std::optional<QStringList> stringListValue(const QSettings& settings, const QString& key);
    static std::optional<QDateTime> dateValue(const QSettings& settings, const QString& key);
};

} // namespace kavo
