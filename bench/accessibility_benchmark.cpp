// Reads a window of about 4,000 accessible elements (the fixture application's crowded
// window) the way the outline walk does: depth first, the walk's 14 attributes and the action
// names of every element, at most 4,000 elements. Once with one batch request per element,
// once with one request per attribute, and prints the time, the bus calls and the rounds of
// calls sent together (each round costs one wait for the application) of each.
//
//   scripts/desktop run -- build/release/bench/accessibility_benchmark [elements]   (default 4000)

#include "Kavo/control/OutlineWalk.h"
#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "support/FixtureApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace kavo;

namespace {

// What the outline walk reads of every element, with the naming attributes it asks for when
// nothing before them names an element.
const QStringList walkAttributes =
    OutlineWalk::walkAttributes() + QStringList {QStringLiteral("AXPlaceholderValue"), QStringLiteral("AXHelp")};

// CPU time in milliseconds: of this process, and of another one from /proc.
qint64 ownCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

qint64 processCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

struct Walk {
    int elements = 0;
    qint64 milliseconds = 0;
    long calls = 0;
    long rounds = 0;
    qint64 ownCpu = 0;
    qint64 applicationCpu = 0;
};

Walk walk(AtspiAccessibility& ax, const AXElement& window, bool batch, qint64 applicationPid)
{
    Walk result;
    const qint64 ownBefore = ownCpuMs();
    const qint64 applicationBefore = processCpuMs(applicationPid);
    const long callsBefore = ax.callsSent();
    const long roundsBefore = ax.roundsSent();
    QElapsedTimer timer;
    timer.start();
    std::function<void(const AXElement&, int)> visit = [&](const AXElement& element, int depth) {
        if (result.elements >= 4000 || depth >= 60)
            return;
        ++result.elements;
        std::optional<QList<AXElement>> children;
        if (batch) {
            const auto values = ax.copyMultipleAttributeValues(element, walkAttributes);
            if (values.ok())
                children = values.value.value(walkAttributes.indexOf(QStringLiteral("AXChildren"))).elements();
        } else {
            for (const QString& name : walkAttributes) {
                const auto value = ax.copyAttributeValue(element, name);
                if (name == u"AXChildren" && value.ok())
                    children = value.value.elements();
            }
        }
        ax.copyActionNames(element);
        for (const AXElement& child : children.value_or(QList<AXElement>()))
            visit(child, depth + 1);
    };
    visit(window, 0);
    result.milliseconds = timer.elapsed();
    result.calls = ax.callsSent() - callsBefore;
    result.rounds = ax.roundsSent() - roundsBefore;
    result.ownCpu = ownCpuMs() - ownBefore;
    result.applicationCpu = processCpuMs(applicationPid) - applicationBefore;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int elements = argc > 1 ? std::atoi(argv[1]) : 4000;
    X11WindowServer windows;
    AtspiAccessibility ax(windows);
    test::FixtureApp::Options options;
    options.title = QStringLiteral("Crowded");
    options.elements = elements;
    test::FixtureApp fixture(options);
    if (!fixture.start(&ax, std::chrono::seconds(60))) {
        std::fprintf(stderr, "accessibility_benchmark: the fixture application did not come up\n");
        return 1;
    }
    const auto windowList = ax.copyAttributeValue(ax.application(qint32(fixture.pid())), QStringLiteral("AXWindows"));
    const AXElement window = windowList.value.elements()->front();

    // The first batch walk meets every element for the first time; later ones know their
    // roles and interfaces already.
    const Walk first = walk(ax, window, true, fixture.pid());
    const Walk batch = walk(ax, window, true, fixture.pid());
    const Walk single = walk(ax, window, false, fixture.pid());
    const auto print = [](const char* what, const Walk& w) {
        std::printf("%-26s %5d elements %6lld ms %6.3f ms/element %6.2f calls/element %5.2f rounds/element"
                    "  cpu: reader %lld ms, application %lld ms\n",
                    what, w.elements, static_cast<long long>(w.milliseconds),
                    double(w.milliseconds) / std::max(1, w.elements), double(w.calls) / std::max(1, w.elements),
                    double(w.rounds) / std::max(1, w.elements), static_cast<long long>(w.ownCpu),
                    static_cast<long long>(w.applicationCpu));
    };
    print("batch, first read", first);
    print("batch, again", batch);
    print("one request per attribute", single);
    std::printf("speed-up of the batch read: %.1fx (first read %.1fx)\n",
                double(single.milliseconds) / std::max<qint64>(1, batch.milliseconds),
                double(single.milliseconds) / std::max<qint64>(1, first.milliseconds));
    return 0;
}
