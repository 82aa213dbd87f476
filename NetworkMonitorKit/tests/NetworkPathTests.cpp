/*
 * Checks how a network state and a restriction become a path, and how an interface's type is
 * derived from its name, hardware type and sysfs entries. Both run on hand-made input: the first
 * test feeds a table of built states to evaluatePath(), the second gives classifyInterface() a
 * temporary directory in place of sysfs, so the results do not depend on the machine's own
 * interfaces.
 */
#include "NetworkMonitorKit/NetworkPath.h"
#include "NetworkMonitorKit/NetworkStateSource.h"
#include "NetworkTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <net/if_arp.h>

using namespace nettest;
using network::evaluatePath;
using network::InterfaceRestriction;
using network::Path;

namespace {
// Keeps the order of the path, since the table also checks which interface comes first.
QStringList names(const Path& p) {
    QStringList out;
    for (const auto& i : p.availableInterfaces) out << i.name;
    return out;
}
} // namespace

TEST(NetworkPathTest, StatusAndInterfaces) {
    struct Case {
        const char* what;
        NetworkState state;
        InterfaceRestriction restriction;
        Path::Status status;
        QStringList interfaces;
        bool v4, v6, expensive;
    };
    NetworkState down = wired();
    // Address and default route stay in place, so the missing carrier alone must remove eth0 from
    // the path.
    down.links.back().running = false;
    NetworkState linkLocalOnly = offline();
    linkLocalOnly.links.push_back(link(2, "eth0", InterfaceType::wiredEthernet));
    // Link, address and route all agree on IPv6 here; the address scope is the one thing lacking,
    // and it is enough to keep eth0 off the list.
    linkLocalOnly.addresses.push_back({2, AF_INET6, kLink});
    linkLocalOnly.defaultRoutes.push_back({AF_INET6, 2});
    // Only wlan0 has a default route, so it must come before eth0 although its index 3 is higher
    // than 2.
    NetworkState both = with(with(offline(), 2, "eth0", InterfaceType::wiredEthernet, false), 3, "wlan0", InterfaceType::wifi);
    NetworkState routeToOther = offline();
    routeToOther.links.push_back(link(2, "eth0", InterfaceType::wiredEthernet));
    routeToOther.addresses.push_back({2, AF_INET, kGlobal});
    // Neither family has both an address and a route, so the path is unsatisfied, but eth0 is
    // still listed for its global address.
    routeToOther.defaultRoutes.push_back({AF_INET6, 2}); // IPv6 route, IPv4 address only

    // The offline state appears twice: unrestricted it is unsatisfied, with loopback required it
    // is satisfied for both families. Prohibiting cellular drops wwan0 and with it the expensive
    // flag.
    const std::vector<Case> cases = {
        {"loopback only", offline(), {}, Path::Status::unsatisfied, {}, false, false, false},
        {"wired", wired(), {}, Path::Status::satisfied, {"eth0"}, true, false, false},
        {"IPv6 only", with(offline(), 2, "eth0", InterfaceType::wiredEthernet, true, AF_INET6), {}, Path::Status::satisfied, {"eth0"}, false, true, false},
        {"no carrier", down, {}, Path::Status::unsatisfied, {}, false, false, false},
        {"no default route", with(offline(), 2, "eth0", InterfaceType::wiredEthernet, false), {}, Path::Status::unsatisfied, {"eth0"}, false, false, false},
        {"route without an address of its family", routeToOther, {}, Path::Status::unsatisfied, {"eth0"}, false, false, false},
        {"link-local address only", linkLocalOnly, {}, Path::Status::unsatisfied, {}, false, false, false},
        {"routed interface first", both, {}, Path::Status::satisfied, {"wlan0", "eth0"}, true, false, false},
        {"cellular is expensive", cellular(), {}, Path::Status::satisfied, {"wwan0"}, true, false, true},
        {"required wifi on wired", wired(), {InterfaceType::wifi, {}}, Path::Status::unsatisfied, {}, false, false, false},
        {"required wifi", both, {InterfaceType::wifi, {}}, Path::Status::satisfied, {"wlan0"}, true, false, false},
        {"prohibited wifi", both, {std::nullopt, {InterfaceType::wifi}}, Path::Status::unsatisfied, {"eth0"}, false, false, false},
        {"prohibited cellular", with(cellular(), 2, "eth0", InterfaceType::wiredEthernet), {std::nullopt, {InterfaceType::cellular}}, Path::Status::satisfied, {"eth0"}, true, false, false},
        {"required loopback", offline(), {InterfaceType::loopback, {}}, Path::Status::satisfied, {"lo"}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Path p = evaluatePath(c.state, c.restriction);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(names(p), c.interfaces);
        EXPECT_EQ(p.supportsIPv4, c.v4);
        EXPECT_EQ(p.supportsIPv6, c.v6);
        EXPECT_EQ(p.isExpensive, c.expensive);
    }
    EXPECT_TRUE(evaluatePath(wifi()).usesInterfaceType(InterfaceType::wifi));
    EXPECT_FALSE(evaluatePath(wifi()).usesInterfaceType(InterfaceType::wiredEthernet));
    EXPECT_FALSE(evaluatePath(offline()).usesInterfaceType(InterfaceType::loopback));
}

TEST(NetworkPathTest, InterfaceKindsFromSysfs) {
    QTemporaryDir sys;
    // mkpath() also creates the interface's own directory, which must exist before uevent can be
    // opened in it. A failed assertion leaves just this lambda.
    auto make = [&](const QString& name, const QString& entry, const QByteArray& uevent = {}) {
        QDir(sys.path()).mkpath(name + "/" + entry);
        if (!uevent.isEmpty()) {
            QFile f(sys.path() + "/" + name + "/uevent");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(uevent);
        }
    };
    // Wifi is recognised by any of three marks: a wireless entry, a phy80211 entry or DEVTYPE=wlan
    // in uevent. The queues entry carries no meaning and just makes the directory exist.
    make("wlp2s0", "wireless");
    make("wlan1", "phy80211");
    make("wlx0", "queues", "INTERFACE=wlx0\nDEVTYPE=wlan\n");
    make("wwan0", "queues", "DEVTYPE=wwan\nINTERFACE=wwan0\n");
    make("enp3s0", "queues", "INTERFACE=enp3s0\n");
    using network::classifyInterface;
    EXPECT_EQ(classifyInterface("lo", ARPHRD_LOOPBACK, sys.path()), InterfaceType::loopback);
    EXPECT_EQ(classifyInterface("wlp2s0", ARPHRD_ETHER, sys.path()), InterfaceType::wifi);
    EXPECT_EQ(classifyInterface("wlan1", ARPHRD_ETHER, sys.path()), InterfaceType::wifi);
    EXPECT_EQ(classifyInterface("wlx0", ARPHRD_ETHER, sys.path()), InterfaceType::wifi);
    EXPECT_EQ(classifyInterface("wwan0", ARPHRD_NONE, sys.path()), InterfaceType::cellular);
    EXPECT_EQ(classifyInterface("enp3s0", ARPHRD_ETHER, sys.path()), InterfaceType::wiredEthernet);
    // There is no directory for tun0, so the hardware type decides: ARPHRD_NONE gives other, where
    // ARPHRD_ETHER gives wired.
    EXPECT_EQ(classifyInterface("tun0", ARPHRD_NONE, sys.path()), InterfaceType::other);
    // This name leads out of the given directory and must not pick up the wireless mark of wlp2s0;
    // ARPHRD_ETHER alone decides.
    EXPECT_EQ(classifyInterface("../wlp2s0", ARPHRD_ETHER, sys.path()), InterfaceType::wiredEthernet);
}
