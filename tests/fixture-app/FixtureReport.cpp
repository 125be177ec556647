#include "FixtureReport.h"

#include <cstdio>

namespace kavo::fixture {

QString escapeField(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

void report(const QString& event, const QStringList& fields)
{
    QString line = event;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        line += u' ';
        line += i + 1 == fields.size() ? escapeField(fields[i]) : fields[i];
    }
    line += u'\n';
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace kavo::fixture
