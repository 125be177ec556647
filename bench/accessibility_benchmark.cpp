// Reads a window of about 4,000 accessible elements (the fixture application's crowded
// window) the way the outline walk does: depth first, the walk's 14 attributes and the action
// names of every element, at most 4,000 elements. Once with one batch request per element,
// once with one request per attribute, and prints the time, the bus calls and the rounds of
// calls sent together (each round costs one wait for the application) of each.
//
//   scripts/desktop run -- build/release/bench/accessibility_benchmark [elements]   (default 4000)

#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "support/FixtureApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>

using namespace kavo;

namespace {

const QStringList walkAttributes = {
    QStringLiteral("AXRole"),     QStringLiteral("AXSubrole"),  QStringLiteral("AXTitle"),
    QStringLiteral("AXDescription"), QStringLiteral("AXValue"), QStringLiteral("AXEnabled"),
    QStringLiteral("AXFocused"),  QStringLiteral("AXSelected"), QStringLiteral("AXExpanded"),
    QStringLiteral("AXPosition"), QStringLiteral("AXSize"),     QStringLiteral("AXPlaceholderValue"),
    QStringLiteral("AXHelp"),     QStringLiteral("AXChildren"),
};

struct Walk {
    int elements = 0;
    qint64 milliseconds = 0;
    long calls = 0;
    long rounds = 0;
};

Walk walk(AtspiAccessibility& ax, const AXElement& window, bool batch)
{
    Walk result;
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
                children = values.value.back().elements();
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
    const Walk first = walk(ax, window, true);
    const Walk batch = walk(ax, window, true);
    const Walk single = walk(ax, window, false);
    const auto print = [](const char* what, const Walk& w) {
        std::printf("%-28s %5d elements %7lld ms %7.3f ms/element %6.2f calls/element %5.2f rounds/element\n",
                    what, w.elements, static_cast<long long>(w.milliseconds),
                    double(w.milliseconds) / std::max(1, w.elements), double(w.calls) / std::max(1, w.elements),
                    double(w.rounds) / std::max(1, w.elements));
    };
    print("batch, first read", first);
    print("batch, again", batch);
    print("one request per attribute", single);
    std::printf("speed-up of the batch read: %.1fx (first read %.1fx)\n",
                double(single.milliseconds) / std::max<qint64>(1, batch.milliseconds),
                double(single.milliseconds) / std::max<qint64>(1, first.milliseconds));
    return 0;
}
