#pragma once
// The system's network state from rtnetlink: one socket subscribed to link, address and route
// changes, read by a thread of its own; after each burst of changes the state is dumped again.

#include "NetworkMonitorKit/NetworkStateSource.h"

#include <atomic>
#include <thread>

namespace network {

class NetlinkSource : public NetworkStateSource {
public:
    NetlinkSource() = default;
    ~NetlinkSource() override;

    NetworkState current() override;

    // One full dump of links, addresses and default routes (also used by tests).
    static std::optional<NetworkState> dump();

protected:
    void willAddFirstObserver() override { ensureStarted(); }

private:
    void ensureStarted();
    void run();

    std::once_flag m_once;
    std::mutex m_stateMutex;
    NetworkState m_state;
    int m_socket = -1;
    int m_wake = -1;
    std::thread m_thread;
};

} // namespace network
