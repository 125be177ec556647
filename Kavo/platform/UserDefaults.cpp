#include "Kavo/platform/UserDefaults.h"

#include "Kavo/platform/AppInfo.h"

#include <QRegularExpression>

namespace kavo {

std::unique_ptr<QSettings> UserDefaults::store()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromLatin1(AppInfo::id), QString::fromLatin1(AppInfo::name));
}

std::optional<bool> UserDefaults::boolValue(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString: {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> UserDefaults::integerValue(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::QString: {
        static const QRegularExpression integer(QStringLiteral("^[-+]?[0-9]{1,18}$"));
        const QString text = value.toString();
        if (!integer.match(text).hasMatch())
            return std::nullopt;
        return text.toLongLong();
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> UserDefaults::stringValue(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QStringList> UserDefaults::stringListValue(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList list;
        for (const QVariant& item : value.toList()) {
            if (item.typeId() != QMetaType::QString)
                return std::nullopt;
            list << item.toString();
        }
        return list;
    }
    return std::nullopt;
}

std::optional<QDateTime> UserDefaults::dateValue(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace kavo
