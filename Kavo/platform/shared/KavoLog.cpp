#include "Kavo/platform/shared/KavoLog.h"

#include "Kavo/platform/AppInfo.h"

#include <QByteArray>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavo {

namespace {

constexpr const char* journalSocket = "/run/systemd/journal/socket";

int syslogPriority(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return 7;
    case QtInfoMsg: return 6;
    case QtWarningMsg: return 4;
    case QtCriticalMsg: return 3;
    case QtFatalMsg: return 2;
    }
    return 6;
}

// The journal's native protocol: one datagram of KEY=value lines. A value with a line break
// takes the binary form (key, newline, 64-bit little-endian length, bytes).
void appendField(QByteArray& datagram, const char* key, const QByteArray& value)
{
    datagram += key;
    if (!value.contains('\n')) {
        datagram += '=';
        datagram += value;
    } else {
        datagram += '\n';
        quint64 size = quint64(value.size());
        for (int i = 0; i < 8; ++i)
            datagram += char((size >> (8 * i)) & 0xff);
        datagram += value;
    }
    datagram += '\n';
}

class JournalSink {
public:
    JournalSink()
    {
        if (access(journalSocket, W_OK) != 0)
            return;
        m_socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ~JournalSink()
    {
        if (m_socket >= 0)
            close(m_socket);
    }

    bool send(const QByteArray& datagram)
    {
        if (m_socket < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, journalSocket, sizeof(address.sun_path) - 1);
        return sendto(m_socket, datagram.constData(), size_t(datagram.size()), MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&address), sizeof address) == datagram.size();
    }

private:
    int m_socket = -1;
};

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    static JournalSink journal;
    static std::mutex mutex;
    const QByteArray text = message.toUtf8();
    const char* category = context.category ? context.category : "default";
    {
        std::lock_guard lock(mutex);
        QByteArray datagram;
        appendField(datagram, "MESSAGE", text);
        appendField(datagram, "PRIORITY", QByteArray::number(syslogPriority(type)));
        appendField(datagram, "SYSLOG_IDENTIFIER", "kavo");
        appendField(datagram, "QT_CATEGORY", category);
        if (!journal.send(datagram))
            std::fprintf(stderr, "%s: %s\n", category, text.constData());
    }
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

const QLoggingCategory& kavoLog()
{
    static const QByteArray name = QByteArray(AppInfo::id) + ".studio";
    static const QLoggingCategory category(name.constData(), QtInfoMsg);
    return category;
}

void installKavoLogHandler()
{
    qInstallMessageHandler(handleMessage);
}

} // namespace kavo
