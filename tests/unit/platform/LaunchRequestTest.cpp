#include "Kavo/platform/LaunchRequest.h"

#include <gtest/gtest.h>

namespace kavo {
namespace {

using Window = LaunchRequest::Window;

TEST(LaunchRequest, ALaterLaunchIsSortedIntoLinksWindowsAndIgnoredArguments)
{
    struct Case {
        const char* name;
        QStringList arguments;
        QStringList links;
        QList<Window> windows;
        QStringList ignored;
    };
    const QString link = QStringLiteral("kavo-mac://pair?server=https%3A%2F%2Fa.example&code=K-1");
    const Case cases[] = {
        {"plain launch opens main", {"kavo"}, {}, {Window::main}, {}},
        {"a link alone opens nothing", {"kavo", link}, {link}, {}, {}},
        {"library and settings in order", {"kavo", "--open-settings", "--open-library"}, {},
         {Window::settings, Window::main}, {}},
        {"link with a window", {"kavo", link, "--open-library"}, {link}, {Window::main}, {}},
        {"the model's switches and diagnostics are ignored",
         {"kavo", "--server", "https://b.example", "--snapshot", "a.png", "--pair"}, {}, {Window::main},
         {"--server", "https://b.example", "--snapshot", "a.png", "--pair"}},
        {"other schemes are no links", {"kavo", "https://a.example/pair"}, {}, {Window::main},
         {"https://a.example/pair"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchRequest request = LaunchRequest::fromArguments(c.arguments, QStringLiteral("id-7"));
        QStringList links;
        for (const QUrl& url : request.links)
            links.append(url.toString(QUrl::FullyEncoded));
        EXPECT_EQ(links, c.links);
        EXPECT_EQ(request.windows, c.windows);
        EXPECT_EQ(request.ignored, c.ignored);
        EXPECT_EQ(request.startupId, QStringLiteral("id-7"));
    }
}

TEST(LaunchRequest, LinksAreHandedOnUnchanged)
{
    const QString link = QStringLiteral("kavo-mac://pair?server=http%3A%2F%2F127.0.0.1%3A8080&code=a%2Bb");
    const QList<QUrl> links = LaunchRequest::linksIn({"kavo", "--open-library", link});
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.first().toString(QUrl::FullyEncoded), link);
}

} // namespace
} // namespace kavo
