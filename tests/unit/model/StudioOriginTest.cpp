#include "ModelFixture.h"

#include "Kavo/capture/KavoError.h"
#include "Kavo/platform/UserDefaults.h"

namespace kavo::test {

using StudioOrigin = ModelTest;

TEST_F(StudioOrigin, ValidatedEndpoint)
{
    const struct {
        const char* server;
        bool accepted;
    } cases[] = {
        {"https://kavo.example", true},
        {"https://kavo.example/", true},
        {"https://service.test:8443", true},
        {"https://192.0.2.7", true},
        {"http://localhost", true},
        {"http://localhost:4317", true},
        {"http://localhost:4317/", true},
        {"http://127.0.0.1:8080", true},
        {"http://kavo.example", false},
        {"http://127.0.0.2", false},
        {"http://LOCALHOST:4317", false}, // the parser would lower-case the host
        {"http://localhost.evil.example", false},
        {"HTTPS://kavo.example", false}, // the parser would lower-case the scheme
        {"Https://kavo.example", false},
        {"https://kavo.example/api", false},
        {"https://kavo.example//", false},
        {"https://kavo.example?x=1", false},
        {"https://kavo.example/?", false},
        {"https://kavo.example#top", false},
        {"https://user@kavo.example", false},
        {"https://user:secret@kavo.example", false},
        {"https://@kavo.example", false},
        {"ftp://kavo.example", false},
        {"wss://kavo.example", false},
        {"https:", false}, // no host
        {"https://", false},
        {"https:///", false},
        {"https:kavo.example", false},
        {"kavo.example", false},
        {" https://kavo.example", false}, // used unchanged, not trimmed
        {"", false},
        {"https://kav o.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        studio().setServer(QString::fromLatin1(c.server));
        if (c.accepted) {
            const QUrl url = studio().validatedEndpoint();
            EXPECT_EQ(url, QUrl(QString::fromLatin1(c.server))) << "returned as parsed, a trailing / kept";
        } else {
            try {
                studio().validatedEndpoint();
                ADD_FAILURE() << "accepted";
            } catch (const KavoError& error) {
                EXPECT_EQ(error.message(), QStringLiteral("Use an HTTPS server, or localhost for development."));
            }
        }
    }
}

TEST_F(StudioOrigin, ConsoleLink)
{
    const struct {
        std::optional<const char*> consoleSetting;
        const char* server;
        const char* link;
    } cases[] = {
        {"https://console.test/", "https://kavo.example", "https://console.test/#agents"},
        {"https://console.test//", "http://localhost:4317", "https://console.test/#agents"},
        {"https://console.test", "not a url", "https://console.test/#agents"},
        {std::nullopt, "https://kavo.example", "https://console.kavo.example/#agents"},
        {std::nullopt, "https://kavo.example/", "https://console.kavo.example/#agents"},
        {std::nullopt, "", "https://console.kavo.example/#agents"},
        {std::nullopt, "not a url", "https://console.kavo.example/#agents"},
        {std::nullopt, "http://localhost:4317", "http://localhost:4317/#agents"},
        {std::nullopt, "http://localhost:4317/", "http://localhost:4317/#agents"},
        {std::nullopt, "https://service.test", "https://service.test/#agents"},
        {"/", "https://service.test", "https://console.kavo.example/#agents"}, // nothing left: not a link
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        if (c.consoleSetting)
            UserDefaults::store()->setValue(QStringLiteral("consoleURL"), QString::fromLatin1(*c.consoleSetting));
        else
            UserDefaults::store()->remove(QStringLiteral("consoleURL"));
        studio().setServer(QString::fromLatin1(c.server));
        EXPECT_EQ(studio().consoleURL(QStringLiteral("agents")).toString(), QString::fromLatin1(c.link));
    }
}

} // namespace kavo::test
