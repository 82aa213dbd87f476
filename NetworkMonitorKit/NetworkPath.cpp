/*
 * Turns a snapshot of links, addresses and default routes into the path a monitor sees, and
 * renders paths as text. evaluatePath() drops links that are down, restricted or without a usable
 * address, sorts the routed ones to the front, and derives status and IP families from those. The
 * sort order carries meaning, because usesInterfaceType() and the expensive flag look only at the
 * first interface. The functions work on their arguments alone and keep no shared state.
 */
#include "NetworkMonitorKit/NetworkPath.h"

#include <QStringList>

#include <algorithm>

#include <sys/socket.h>

namespace network {

namespace {
constexpr int kScopeLink = 253;
constexpr int kScopeHost = 254;
} // namespace

QString interfaceTypeName(InterfaceType type) {
    switch (type) {
    case InterfaceType::other: return QStringLiteral("other");
    case InterfaceType::wifi: return QStringLiteral("wifi");
    case InterfaceType::cellular: return QStringLiteral("cellular");
    case InterfaceType::wiredEthernet: return QStringLiteral("wiredEthernet");
    case InterfaceType::loopback: return QStringLiteral("loopback");
    }
    return {};
}

// With eth0 (index 2) and wlan0 (index 3) both routed, wifi gives false here although wlan0 is
// listed.
bool Path::usesInterfaceType(InterfaceType type) const {
    // Like the platform's path: the interface the traffic would take, i.e. the first one.
    return status == Status::satisfied && !availableInterfaces.empty() && availableInterfaces.front().type == type;
}

QString Path::logDescription() const {
    QStringList parts;
    for (const Interface& i : availableInterfaces) parts << interfaceTypeName(i.type) + " " + i.name;
    QString s = status == Status::satisfied ? QStringLiteral("satisfied")
              : status == Status::unsatisfied ? QStringLiteral("unsatisfied")
                                              : QStringLiteral("requiresConnection");
    s += " (" + parts.join(", ") + ")";
    if (supportsIPv4) s += " IPv4";
    if (supportsIPv6) s += " IPv6";
    if (isExpensive) s += " expensive";
    return s;
}

// An empty restriction compares unequal to loopback, so loopback stays out by default.
Path evaluatePath(const NetworkState& state, const InterfaceRestriction& restriction) {
    const bool wantsLoopback = restriction.requiredInterfaceType == InterfaceType::loopback;
    // Both restrictions apply together: a type that is required and also prohibited is refused.
    auto allowed = [&](InterfaceType t) {
        if (restriction.requiredInterfaceType && t != *restriction.requiredInterfaceType) return false;
        if (std::find(restriction.prohibitedInterfaceTypes.begin(), restriction.prohibitedInterfaceTypes.end(), t) !=
            restriction.prohibitedInterfaceTypes.end())
            return false;
        // Loopback carries no traffic to other hosts, so it counts only when asked for.
        return t != InterfaceType::loopback || wantsLoopback;
    };
    auto usableAddress = [&](const NetworkState::Address& a, bool loopback) {
        return loopback || (a.scope != kScopeLink && a.scope != kScopeHost);
    };
    // Family 0 stands for either family.
    auto hasAddress = [&](const NetworkState::Link& l, int family) {
        return std::any_of(state.addresses.begin(), state.addresses.end(), [&](const NetworkState::Address& a) {
            return a.index == l.index && (family == 0 || a.family == family) &&
                   usableAddress(a, l.type == InterfaceType::loopback);
        });
    };
    auto hasDefaultRoute = [&](const NetworkState::Link& l, int family) {
        return std::any_of(state.defaultRoutes.begin(), state.defaultRoutes.end(), [&](const NetworkState::DefaultRoute& r) {
            return r.index == l.index && (family == 0 || r.family == family);
        });
    };

    // Points into state.links, so it is valid only while the caller's snapshot lives.
    struct Candidate {
        const NetworkState::Link* link;
        bool routed;
    };
    std::vector<Candidate> candidates;
    for (const NetworkState::Link& l : state.links) {
        if (!l.up || !l.running || !allowed(l.type) || !hasAddress(l, 0)) continue;
        // Route and address must match in family: an IPv4 default route on a link with only a
        // global IPv6 address does not count. Loopback needs no default route.
        const bool routed = l.type == InterfaceType::loopback ||
                            (hasDefaultRoute(l, AF_INET) && hasAddress(l, AF_INET)) ||
                            (hasDefaultRoute(l, AF_INET6) && hasAddress(l, AF_INET6));
        candidates.push_back({&l, routed});
    }
    // A routed wlan0 (index 3) comes before an unrouted eth0 (index 2); if both are routed, eth0
    // leads.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.routed != b.routed) return a.routed;
        return a.link->index < b.link->index;
    });

    Path path;
    for (const Candidate& c : candidates) {
        path.availableInterfaces.push_back({c.link->name, c.link->index, c.link->type});
        // Unrouted links stay listed but leave status and families untouched, so a path can be
        // unsatisfied with interfaces present.
        if (!c.routed) continue;
        path.status = Path::Status::satisfied;
        const bool lo = c.link->type == InterfaceType::loopback;
        path.supportsIPv4 |= hasAddress(*c.link, AF_INET) && (lo || hasDefaultRoute(*c.link, AF_INET));
        path.supportsIPv6 |= hasAddress(*c.link, AF_INET6) && (lo || hasDefaultRoute(*c.link, AF_INET6));
    }
    // A satisfied path has a routed link at the front, thanks to the sort.
    path.isExpensive = path.status == Path::Status::satisfied && !candidates.empty() &&
                       candidates.front().link->type == InterfaceType::cellular;
    return path;
}

} // namespace network
