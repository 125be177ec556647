#include "Kavo/platform/linux/x11/X11WindowStack.h"

#include "Kavo/platform/linux/x11/X11Connection.h"
#include "Kavo/platform/linux/x11/X11Property.h"

#include <unordered_set>

namespace kavo {

namespace {

using Probes = std::unordered_map<xcb_window_t, X11WindowProbe>;
using Results = std::unordered_map<xcb_window_t, X11WindowProbe::Result>;

void collect(Probes& probes, Results& results)
{
    for (auto& [window, probe] : probes)
        if (auto result = probe.result())
            results.emplace(window, std::move(*result));
    probes.clear();
}

} // namespace

X11WindowStack::X11WindowStack(const X11Connection& connection) : m_connection(connection) {}

std::optional<QList<X11StackEntry>> X11WindowStack::read()
{
    const X11Connection& connection = m_connection;
    xcb_connection_t* c = connection.get();
    m_roundTrips = 0;

    // First round trip: the tree and the client list, and everything of the windows seen last
    // time, asked for before any answer is awaited.
    const auto treeCookie = xcb_query_tree(c, connection.root());
    const auto clientsCookie =
        X11Property::request(connection, connection.root(), connection.atom(X11Atom::_NET_CLIENT_LIST), 65536);
    Probes topProbes, clientProbes;
    for (xcb_window_t top : m_children) {
        const auto client = m_clientOf.find(top);
        const bool self = client != m_clientOf.end() && client->second == top;
        unsigned parts = X11WindowProbe::state;
        if (self)
            parts |= X11WindowProbe::facts | (m_pids.contains(top) ? 0u : unsigned(X11WindowProbe::owner));
        topProbes.emplace(top, X11WindowProbe(connection, top, parts));
        if (client != m_clientOf.end() && client->second != top && client->second != XCB_NONE) {
            const xcb_window_t window = client->second;
            const unsigned clientParts = X11WindowProbe::state | X11WindowProbe::facts |
                                         (m_pids.contains(window) ? 0u : unsigned(X11WindowProbe::owner));
            clientProbes.emplace(window, X11WindowProbe(connection, window, clientParts));
        }
    }
    auto tree = adoptReply(xcb_query_tree_reply(c, treeCookie, nullptr));
    auto clientsReply = adoptReply(xcb_get_property_reply(c, clientsCookie, nullptr));
    ++m_roundTrips;
    Results tops, clients;
    collect(topProbes, tops);
    collect(clientProbes, clients);
    if (!tree)
        return std::nullopt;

    QList<xcb_window_t> children;
    {
        const auto* list = xcb_query_tree_children(tree.get());
        children = QList<xcb_window_t>(list, list + xcb_query_tree_children_length(tree.get()));
    }
    const bool managed = clientsReply && clientsReply->type == XCB_ATOM_WINDOW && clientsReply->format == 32;
    QList<xcb_window_t> clientList;
    if (managed) {
        const auto* list = static_cast<const xcb_window_t*>(xcb_get_property_value(clientsReply.get()));
        clientList = QList<xcb_window_t>(list, list + xcb_get_property_value_length(clientsReply.get()) / 4);
    }
    const std::unordered_set<xcb_window_t> childSet(children.begin(), children.end());

    // Second round trip, only for windows not seen before: new children of the root, and
    // clients whose frame is new or unknown (their parent tells which frame holds them).
    std::unordered_map<xcb_window_t, xcb_query_tree_cookie_t> parentCookies;
    for (xcb_window_t top : children)
        if (!tops.contains(top))
            topProbes.emplace(top, X11WindowProbe(connection, top,
                                                  X11WindowProbe::state | X11WindowProbe::facts | X11WindowProbe::owner));
    for (xcb_window_t client : clientList) {
        const auto frame = m_frameOf.find(client);
        if (frame == m_frameOf.end() || !childSet.contains(frame->second))
            parentCookies.emplace(client, xcb_query_tree(c, client));
        if (!clients.contains(client) && !childSet.contains(client))
            clientProbes.emplace(client, X11WindowProbe(connection, client,
                                                        X11WindowProbe::state | X11WindowProbe::facts |
                                                            X11WindowProbe::owner));
    }
    if (!topProbes.empty() || !clientProbes.empty() || !parentCookies.empty()) {
        ++m_roundTrips;
        collect(topProbes, tops);
        collect(clientProbes, clients);
    }
    // Walk up from each client until a child of the root; nested frames cost a round trip a level.
    std::unordered_map<xcb_window_t, xcb_window_t> frameOf;
    for (xcb_window_t client : clientList) {
        const auto frame = m_frameOf.find(client);
        if (frame != m_frameOf.end() && childSet.contains(frame->second))
            frameOf[client] = frame->second;
    }
    std::unordered_map<xcb_window_t, xcb_window_t> climbing; // client -> window being asked
    while (!parentCookies.empty()) {
        std::unordered_map<xcb_window_t, xcb_query_tree_cookie_t> next;
        for (auto& [client, cookie] : parentCookies) {
            auto reply = adoptReply(xcb_query_tree_reply(c, cookie, nullptr));
            if (!reply)
                continue;
            const xcb_window_t asked = climbing.contains(client) ? climbing[client] : client;
            if (reply->parent == connection.root() || reply->parent == XCB_NONE)
                frameOf[client] = asked;
            else if (childSet.contains(reply->parent))
                frameOf[client] = reply->parent;
            else {
                climbing[client] = reply->parent;
                next.emplace(client, xcb_query_tree(c, reply->parent));
            }
        }
        if (!next.empty())
            ++m_roundTrips;
        parentCookies = std::move(next);
    }

    // The owners found this pass are kept for the next.
    auto remember = [this](Results& results) {
        for (auto& [window, result] : results) {
            const auto known = m_pids.find(window);
            if (known != m_pids.end())
                result.facts.pid = known->second;
            else if (result.facts.pid != 0)
                m_pids[window] = result.facts.pid;
        }
    };
    remember(tops);
    remember(clients);

    std::unordered_map<xcb_window_t, xcb_window_t> clientOf;
    for (const auto& [client, frame] : frameOf)
        clientOf[frame] = client;

    QList<X11StackEntry> entries;
    entries.reserve(children.size());
    for (xcb_window_t top : children) {
        const auto found = tops.find(top);
        if (found == tops.end())
            continue; // gone since the tree was read
        X11StackEntry entry;
        entry.window = top;
        entry.geometry = found->second.geometry;
        entry.visual = found->second.visual;
        entry.viewable = found->second.facts.viewable;
        entry.overrideRedirect = found->second.facts.overrideRedirect;
        xcb_window_t client = XCB_NONE;
        if (const auto inside = clientOf.find(top); inside != clientOf.end())
            client = inside->second;
        else if (entry.overrideRedirect || !managed)
            client = top;
        if (client == top) {
            entry.client = found->second;
        } else if (client != XCB_NONE) {
            if (const auto c2 = clients.find(client); c2 != clients.end())
                entry.client = c2->second;
        }
        entries.append(std::move(entry));
    }

    // Forget what is gone, so that a reused id is looked at afresh.
    m_children = children;
    m_clientOf = std::move(clientOf);
    for (xcb_window_t top : children)
        if (!m_clientOf.contains(top)) {
            const auto found = tops.find(top);
            if (found != tops.end() && (found->second.facts.overrideRedirect || !managed))
                m_clientOf[top] = top;
        }
    m_frameOf = std::move(frameOf);
    std::unordered_set<xcb_window_t> applicationWindows;
    for (const auto& [top, client] : m_clientOf)
        applicationWindows.insert(client);
    for (auto it = m_pids.begin(); it != m_pids.end();) {
        if (!applicationWindows.contains(it->first))
            it = m_pids.erase(it);
        else
            ++it;
    }
    return entries;
}

} // namespace kavo
