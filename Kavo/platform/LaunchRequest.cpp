#include "Kavo/platform/LaunchRequest.h"

namespace kavo {

namespace {

const QString linkScheme = QStringLiteral("kavo-mac");

bool isLink(const QString& argument)
{
    return argument.startsWith(linkScheme + u':', Qt::CaseInsensitive);
}

} // namespace

QList<QUrl> LaunchRequest::linksIn(const QStringList& arguments)
{
    QList<QUrl> links;
    for (const QString& argument : arguments.mid(1))
        if (isLink(argument))
            links.append(QUrl(argument));
    return links;
}

LaunchRequest LaunchRequest::fromArguments(const QStringList& arguments, QString startupId)
{
    LaunchRequest request;
    request.startupId = std::move(startupId);
    for (const QString& argument : arguments.mid(1)) {
        if (isLink(argument))
            request.links.append(QUrl(argument));
        else if (argument == QStringLiteral("--open-library"))
            request.windows.append(Window::main);
        else if (argument == QStringLiteral("--open-settings"))
            request.windows.append(Window::settings);
        else
            request.ignored.append(argument);
    }
    if (request.links.isEmpty() && request.windows.isEmpty())
        request.windows.append(Window::main);
    return request;
}

} // namespace kavo
