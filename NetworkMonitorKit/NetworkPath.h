#pragma once
// The network path: what the machine's interfaces, addresses and default routes allow, as a
// value. NetworkState is what the kernel reports (rtnetlink); evaluatePath() turns it into the
// path a monitor with a given interface restriction sees.

#include <QString>

#include <optional>
#include <vector>

namespace network {

enum class InterfaceType { other, wifi, cellular, wiredEthernet, loopback };
QString interfaceTypeName(InterfaceType type);

struct Interface {
    QString name;
    int index = 0;
    InterfaceType type = InterfaceType::other;
    bool operator==(const Interface&) const = default;
};

struct Path {
    enum class Status { satisfied, unsatisfied, requiresConnection };
    Status status = Status::unsatisfied;
    // Usable interfaces, the ones that carry a default route first.
    std::vector<Interface> availableInterfaces;
    bool isExpensive = false;   // the path goes over a cellular interface
    bool isConstrained = false; // no low-data mode on this platform
    bool supportsIPv4 = false;
    bool supportsIPv6 = false;

    bool usesInterfaceType(InterfaceType type) const;
    bool operator==(const Path&) const = default;
    // "satisfied (wiredEthernet eth0, wifi wlan0) IPv4 IPv6"
    QString logDescription() const;
};

// Which interfaces a monitor may use: only one type, or all but some.
struct InterfaceRestriction {
    std::optional<InterfaceType> requiredInterfaceType;
    std::vector<InterfaceType> prohibitedInterfaceTypes;
    bool operator==(const InterfaceRestriction&) const = default;
};

// Kernel state, as far as the path depends on it.
struct NetworkState {
    struct Link {
        int index = 0;
        QString name;
        bool up = false;      // administratively up
        bool running = false; // carrier (operationally up)
        InterfaceType type = InterfaceType::other;
        bool operator==(const Link&) const = default;
    };
    struct Address {
        int index = 0;
        int family = 0;    // AF_INET or AF_INET6
        int scope = 0;     // RT_SCOPE_UNIVERSE (0), SITE (200), LINK (253), HOST (254)
        bool operator==(const Address&) const = default;
    };
    struct DefaultRoute {
        int family = 0;
        int index = 0; // output interface
        bool operator==(const DefaultRoute&) const = default;
    };
    std::vector<Link> links;
    std::vector<Address> addresses;
    std::vector<DefaultRoute> defaultRoutes;
    bool operator==(const NetworkState&) const = default;
};

Path evaluatePath(const NetworkState& state, const InterfaceRestriction& restriction = {});

} // namespace network
