// Reads the fixture application's crowded window as an outline at about 100, 1,000 and 4,000
// elements (or a web page of about as many elements in Chromium or Firefox) and sets each read
// beside two measures of the same tree on the same bus:
//   - a plain libatspi walk that reads the same things one synchronous call at a time;
//   - the bridge's floor: the time per call of many GetRole calls sent at once to the fixture,
//     and the time of the read's own calls sent again all at once, none waiting for another.
// It prints the median read, the bus calls per element of a read, its rounds of calls in flight
// together and its calls by method, and whether the read is at least 3 times faster than the
// plain walk, within 1.5 times of (calls per element x the floor) and of its own calls all at
// once, and under 60 ms for about 100 elements.
//
//   scripts/desktop run -- build/release/bench/outline_benchmark [reads] [elements] [qt|gtk3|gtk4|chromium|firefox]
//   (7 reads after the first; the three sizes unless one is given, 0 for all three; the Qt fixture
//   unless a GTK one is named; a browser opens the web fixture's page of many elements)

#include "BenchmarkStatistics.h"
#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/control/OutlineWalk.h"
#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"
#include "Kavo/platform/linux/atspi/AtspiBus.h"
#include "Kavo/platform/linux/atspi/AtspiNode.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "support/BrowserFixture.h"
#include "support/FixtureApp.h"
#include "support/RunTask.h"

#include <atspi/atspi.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace kavo;
using bench::median;
using bench::millisecondsSince;

namespace {

using Clock = std::chrono::steady_clock;

// The service as the reader sees it, counting the elements the walk reads (one set of the
// walk's attributes each; the walk may read a few siblings more than the element limit lets
// it visit).
class CountingAccessibility final : public Accessibility {
public:
    explicit CountingAccessibility(Accessibility& inner) : m_inner(inner) {}

    int visited = 0;

    AXElement application(qint32 pid) override { return m_inner.application(pid); }
    AXResult<AXValue> copyAttributeValue(const AXElement& e, const QString& a, AXReadHint hint = {}) override
    {
        return m_inner.copyAttributeValue(e, a, hint);
    }
    AXResult<QList<AXValue>> copyMultipleAttributeValues(const AXElement& e, const QStringList& a,
                                                         AXReadHint hint = {}) override
    {
        if (a == OutlineWalk::walkAttributes())
            ++visited;
        return m_inner.copyMultipleAttributeValues(e, a, hint);
    }
    QList<AXResult<QList<AXValue>>> copyAttributeValuesOfElements(const QList<AXElement>& e, const QStringList& a,
                                                                   AXReadHint hint = {}) override
    {
        if (a == OutlineWalk::walkAttributes())
            visited += int(e.size());
        return m_inner.copyAttributeValuesOfElements(e, a, hint);
    }
    AXResult<QStringList> copyAttributeNames(const AXElement& e) override { return m_inner.copyAttributeNames(e); }
    AXResult<bool> isAttributeSettable(const AXElement& e, const QString& a) override
    {
        return m_inner.isAttributeSettable(e, a);
    }
    AXError setAttributeValue(const AXElement& e, const QString& a, const AXValue& v) override
    {
        return m_inner.setAttributeValue(e, a, v);
    }
    AXResult<QStringList> copyActionNames(const AXElement& e) override { return m_inner.copyActionNames(e); }
    QList<AXResult<QStringList>> copyActionNamesOfElements(const QList<AXElement>& e) override
    {
        return m_inner.copyActionNamesOfElements(e);
    }
    AXError performAction(const AXElement& e, const QString& a) override { return m_inner.performAction(e, a); }
    AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& e, const QString& a, const AXValue& p) override
    {
        return m_inner.copyParameterizedAttributeValue(e, a, p);
    }
    AXResult<AXElement> elementAtPosition(QPointF point) override { return m_inner.elementAtPosition(point); }
    AXResult<qint32> pid(const AXElement& e) override { return m_inner.pid(e); }
    AXError setMessagingTimeout(const AXElement& e, std::chrono::milliseconds t) override
    {
        return m_inner.setMessagingTimeout(e, t);
    }
    bool isProcessTrusted() override { return m_inner.isProcessTrusted(); }
    bool requestTrust() override { return m_inner.requestTrust(); }

private:
    Accessibility& m_inner;
};

struct Reads {
    double first = 0;  // the first read, which meets every element for the first time
    double median = 0; // of the reads after it
    int elements = 0;  // elements one read reads
    int targets = 0;
    double callsPerElement = 0;
    double cpu = 0; // milliseconds of this process's CPU, all threads, per read after the first
    std::vector<atspi::AtspiBus::SentCall> calls; // those of the last read
};

double processCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

Reads measureReads(AtspiAccessibility& atspi, X11WindowServer& windows, qint32 pid, std::uint32_t window, int reads)
{
    CountingAccessibility ax(atspi);
    AccessibilityOutline reader(ax, windows, pid, window);
    Reads result;
    std::vector<double> times;
    for (int i = 0; i <= reads; ++i) {
        ax.visited = 0;
        if (i == reads)
            atspi.keepSentCalls();
        const long callsBefore = atspi.callsSent();
        const double cpuBefore = processCpuMilliseconds();
        const auto start = Clock::now();
        const auto snapshot = reader.read();
        const double elapsed = millisecondsSince(start);
        if (i > 0)
            result.cpu += (processCpuMilliseconds() - cpuBefore) / reads;
        if (!snapshot) {
            std::fprintf(stderr, "outline_benchmark: the window could not be read\n");
            std::exit(1);
        }
        if (i == 0) {
            result.first = elapsed;
            continue;
        }
        times.push_back(elapsed);
        result.elements = ax.visited;
        result.targets = snapshot->elements;
        result.callsPerElement = double(atspi.callsSent() - callsBefore) / std::max(1, ax.visited);
    }
    result.calls = atspi.takeSentCalls();
    result.median = median(times);
    return result;
}

// --- the plain walk ---------------------------------------------------------------------------

struct PlainWalk {
    double milliseconds = 0;
    int elements = 0;
};

AtspiAccessible* applicationOf(qint32 pid)
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        if (qint32(atspi_accessible_get_process_id(app, nullptr)) == pid)
            found = app;
        else
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

// What the outline walk reads of an element, one synchronous libatspi call at a time: role,
// name, description, states, extents, the object attributes (placeholder), the relations
// (help), the text or value, the actions and the children.
void readPlainly(AtspiAccessible* element)
{
    GError* error = nullptr;
    const auto drop = [&] { g_clear_error(&error); };
    atspi_accessible_get_role(element, &error);
    drop();
    g_free(atspi_accessible_get_name(element, &error));
    drop();
    g_free(atspi_accessible_get_description(element, &error));
    drop();
    if (AtspiStateSet* states = atspi_accessible_get_state_set(element))
        g_object_unref(states);
    if (AtspiComponent* component = atspi_accessible_get_component_iface(element)) {
        g_free(atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error));
        drop();
        g_object_unref(component);
    }
    if (GHashTable* attributes = atspi_accessible_get_attributes(element, &error))
        g_hash_table_unref(attributes);
    drop();
    if (GArray* relations = atspi_accessible_get_relation_set(element, &error)) {
        for (guint i = 0; i < relations->len; ++i)
            g_object_unref(g_array_index(relations, AtspiRelation*, i));
        g_array_free(relations, TRUE);
    }
    drop();
    if (AtspiText* text = atspi_accessible_get_text_iface(element)) {
        g_free(atspi_text_get_text(text, 0, -1, &error));
        drop();
        g_object_unref(text);
    } else if (AtspiValue* value = atspi_accessible_get_value_iface(element)) {
        atspi_value_get_current_value(value, &error);
        drop();
        g_object_unref(value);
    }
    if (AtspiAction* action = atspi_accessible_get_action_iface(element)) {
        const gint actions = atspi_action_get_n_actions(action, &error);
        drop();
        for (gint i = 0; i < actions; ++i) {
            g_free(atspi_action_get_action_name(action, i, &error));
            drop();
        }
        g_object_unref(action);
    }
}

PlainWalk plainWalk(qint32 pid)
{
    AtspiAccessible* app = applicationOf(pid);
    if (!app)
        return {};
    AtspiAccessible* window = atspi_accessible_get_child_at_index(app, 0, nullptr);
    g_object_unref(app);
    if (!window)
        return {};
    // A walk of its own: nothing libatspi remembers of an earlier one may help it.
    atspi_accessible_clear_cache(window);

    PlainWalk result;
    const auto start = Clock::now();
    std::function<void(AtspiAccessible*, int)> visit = [&](AtspiAccessible* element, int depth) {
        if (result.elements >= 4000 || depth >= 60)
            return;
        ++result.elements;
        readPlainly(element);
        const gint count = atspi_accessible_get_child_count(element, nullptr);
        for (gint i = 0; i < count; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, nullptr);
            if (!child)
                continue;
            visit(child, depth + 1);
            g_object_unref(child);
        }
    };
    visit(window, 0);
    result.milliseconds = millisecondsSince(start);
    g_object_unref(window);
    return result;
}

// --- the bridge's floor -----------------------------------------------------------------------

struct Floor {
    double pipelined = 0; // milliseconds per call, many in flight
    double single = 0;    // milliseconds per call, one after another
    double replayed = 0;  // milliseconds for the calls of one read, all in flight at once
};

Floor measureFloor(const AXElement& window, const std::vector<atspi::AtspiBus::SentCall>& read)
{
    const auto* node = window.nodeAs<atspi::AtspiNode>();
    if (!node)
        return {};
    atspi::AtspiBus bus(std::chrono::milliseconds(5000));
    const auto call = [&] {
        return atspi::BusCall{node->bus(), node->path(), "org.a11y.atspi.Accessible", "GetRole", nullptr};
    };
    Floor floor;
    bus.run([&] {
        bus.call(call()); // opens the connection
        // Medians of a few rounds, so that a moment of load elsewhere does not make the figure.
        std::vector<double> pipelined, single;
        for (int round = 0; round < 5; ++round) {
            constexpr int inFlight = 1000;
            std::vector<atspi::BusCall> calls;
            for (int i = 0; i < inFlight; ++i)
                calls.push_back(call());
            auto start = Clock::now();
            bus.callAll(std::move(calls));
            pipelined.push_back(millisecondsSince(start) / inFlight);

            constexpr int oneByOne = 100;
            start = Clock::now();
            for (int i = 0; i < oneByOne; ++i)
                bus.call(call());
            single.push_back(millisecondsSince(start) / oneByOne);
        }
        floor.pipelined = median(pipelined);
        floor.single = median(single);

        // The read's own calls, which cost the application more than GetRole does, sent with no
        // call waiting for another's answer.
        std::vector<double> replayed;
        for (int round = 0; round < 5; ++round) {
            std::vector<atspi::BusCall> calls;
            calls.reserve(read.size());
            for (const auto& sent : read)
                calls.push_back(sent.again());
            const auto start = Clock::now();
            bus.callAll(std::move(calls));
            replayed.push_back(millisecondsSince(start));
        }
        floor.replayed = median(replayed);
    });
    return floor;
}

// The rounds of a read and its calls by method, most first: where a read's time goes.
void printCalls(const std::vector<atspi::AtspiBus::SentCall>& calls)
{
    std::map<std::string, int> byMethod;
    std::set<long> rounds;
    for (const auto& call : calls) {
        std::string method = call.method;
        if (method == "Get") {
            const gchar* interface = nullptr;
            const gchar* property = nullptr;
            g_variant_get(call.parameters.get(), "(&s&s)", &interface, &property);
            method += std::string(" ") + property;
        }
        ++byMethod[method];
        rounds.insert(call.round);
    }
    std::vector<std::pair<int, std::string>> sorted;
    for (const auto& [method, count] : byMethod)
        sorted.emplace_back(count, method);
    std::sort(sorted.rbegin(), sorted.rend());
    std::printf("       %zu rounds;", rounds.size());
    for (const auto& [count, method] : sorted)
        std::printf(" %s %d", method.c_str(), count);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    atspi_init();

    X11WindowServer windows;
    AtspiAccessibility ax(windows);
    // The toolkit of the crowded window: qt (the default), gtk3 or gtk4.
    test::Toolkit toolkit = test::Toolkit::qt;
    for (const test::Toolkit candidate : {test::Toolkit::qt, test::Toolkit::gtk3, test::Toolkit::gtk4})
        if (argc > 3 && std::strcmp(argv[3], test::toolkitName(candidate)) == 0)
            toolkit = candidate;
    std::printf("toolkit: %s\n", argc > 3 ? argv[3] : test::toolkitName(toolkit));
    std::printf("%-6s %8s %8s %10s %10s %9s %11s %11s %10s %9s\n", "asked", "elements", "targets", "first ms",
                "median ms", "calls/el", "plain ms", "floor ms", "vs plain", "vs floor");
    bool met = true;
    bool metOnOwnCalls = true;
    std::vector<int> sizes{100, 1000, 4000};
    if (argc > 2 && std::atoi(argv[2]) > 0)
        sizes = {std::atoi(argv[2])};
    const std::string browserName = argc > 3 ? argv[3] : "";
    const bool web = browserName == "chromium" || browserName == "firefox";
    for (const int size : sizes) {
        // The window to read: the Qt fixture's crowded window, or the page of many elements.
        std::unique_ptr<test::FixtureApp> fixture;
        std::unique_ptr<test::BrowserFixture> browser;
        qint32 pid = 0;
        std::uint32_t window = 0;
        if (!web) {
            test::FixtureApp::Options options;
            options.title = QStringLiteral("Crowded %1").arg(size);
            options.elements = size;
            options.toolkit = toolkit;
            fixture = std::make_unique<test::FixtureApp>(options);
            if (!fixture->start(&ax, std::chrono::seconds(60))) {
                std::fprintf(stderr, "outline_benchmark: the fixture application did not come up\n");
                return 1;
            }
            pid = qint32(fixture->pid());
            window = fixture->window();
        } else {
            test::BrowserFixture::Options options;
            options.browser = browserName == "chromium" ? test::BrowserFixture::Browser::chromium
                                                    : test::BrowserFixture::Browser::firefox;
            options.page = QStringLiteral("many.html?n=%1").arg(size);
            options.title = QStringLiteral("Kavo Web Fixture Many");
            browser = std::make_unique<test::BrowserFixture>(options);
            if (!browser->start(ax, windows)) {
                std::fprintf(stderr, "outline_benchmark: the browser did not come up\n");
                return 1;
            }
            pid = qint32(browser->pid());
            window = browser->window();
            // The page is in the tree a moment after it loaded: wait for its last group.
            const QString last = QStringLiteral("Button %1").arg(size / 5 - 1);
            AccessibilityOutline probe(ax, windows, pid, window);
            if (!test::spinUntil([&] { const auto s = probe.read(); return s && s->outline.contains(last); },
                                 std::chrono::seconds(60))) {
                std::fprintf(stderr, "outline_benchmark: the page did not come whole into the tree\n");
                return 1;
            }
        }

        const Reads read = measureReads(ax, windows, pid, window, reads);
        const PlainWalk plain = plainWalk(pid);
        const auto windowList = ax.copyAttributeValue(ax.application(pid), QString(ax::attribute::windows));
        const Floor floor = measureFloor(windowList.value.elements().value_or(QList<AXElement>()).value(0), read.calls);

        // What the read's calls would cost at the floor, and how the read compares.
        const double floorRead = read.callsPerElement * read.elements * floor.pipelined;
        const double speedUp = plain.milliseconds / std::max(0.001, read.median);
        const double overFloor = read.median / std::max(0.001, floorRead);
        std::printf("%-6d %8d %8d %10.1f %10.1f %9.2f %11.1f %11.1f %9.1fx %8.2fx\n", size, read.elements, read.targets,
                    read.first, read.median, read.callsPerElement, plain.milliseconds, floorRead, speedUp, overFloor);
        std::printf("       per element: read %.3f ms, plain walk %.3f ms (%d elements); per call: pipelined %.3f ms, "
                    "one at a time %.3f ms\n",
                    read.median / std::max(1, read.elements), plain.milliseconds / std::max(1, plain.elements),
                    plain.elements, floor.pipelined, floor.single);
        const double overReplay = read.median / std::max(0.001, floor.replayed);
        std::printf("       the read's %zu calls all in flight at once: %.1f ms; the read is %.2fx that\n",
                    read.calls.size(), floor.replayed, overReplay);
        printCalls(read.calls);
        std::printf("       Kavo's own CPU per read: %.1f ms\n", read.cpu);
        met = met && speedUp >= 3 && overFloor <= 1.5 && (size != 100 || read.median <= 60);
        metOnOwnCalls = metOnOwnCalls && overReplay <= 1.5;
    }
    std::printf("targets (>= 3x the plain walk, <= 1.5x the GetRole floor, 100 elements <= 60 ms): %s\n",
                met ? "met" : "missed");
    std::printf("within 1.5x of the read's own calls all in flight at once: %s\n", metOnOwnCalls ? "met" : "missed");
    return 0;
}
