#pragma once
// Network states for the tests, and a fake source installed for the length of a test.

#include "NetworkMonitorKit/NetworkStateSource.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace nettest {

using network::InterfaceType;
using network::NetworkState;

constexpr int kGlobal = 0, kLink = 253, kHost = 254;

inline NetworkState::Link link(int index, const char* name, InterfaceType type, bool up = true) {
    return {index, name, up, up, type};
}

// Loopback only.
inline NetworkState offline() {
    NetworkState s;
    s.links.push_back(link(1, "lo", InterfaceType::loopback));
    s.addresses.push_back({1, AF_INET, kHost});
    s.addresses.push_back({1, AF_INET6, kHost});
    return s;
}

// Adds an interface with a global IPv4 address and, when `routed`, the default route.
inline NetworkState with(NetworkState s, int index, const char* name, InterfaceType type, bool routed = true,
                         int family = AF_INET) {
    s.links.push_back(link(index, name, type));
    s.addresses.push_back({index, AF_INET6, kLink});
    s.addresses.push_back({index, family, kGlobal});
    if (routed) s.defaultRoutes.push_back({family, index});
    return s;
}

inline NetworkState wired() { return with(offline(), 2, "eth0", InterfaceType::wiredEthernet); }
inline NetworkState wifi() { return with(offline(), 3, "wlan0", InterfaceType::wifi); }
inline NetworkState cellular() { return with(offline(), 4, "wwan0", InterfaceType::cellular); }

class FakeSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = std::make_shared<network::FakeNetworkStateSource>(offline());
        network::setNetworkStateSourceForTesting(source);
    }
    void TearDown() override { network::setNetworkStateSourceForTesting(nullptr); }

    // Sets the state and waits until each of `monitors` running monitors has handled it: every
    // monitor reads the state once per notification, so after a second notification has been
    // read by all, the first one is done with.
    void setStateAndSettle(const NetworkState& state, int monitors = 1) {
        const int base = source->readCount();
        source->setState(state);
        source->setState(state);
        ASSERT_TRUE(qmtest::waitUntil([&] { return source->readCount() >= base + 2 * monitors; },
                                      std::chrono::seconds(10)));
    }

    std::shared_ptr<network::FakeNetworkStateSource> source;
};

} // namespace nettest
