#pragma once
// Where path monitors learn the kernel's network state. The system source listens on an
// rtnetlink socket (links, addresses, routes) on a thread of its own and reads interface kinds
// from /sys/class/net; tests install a FakeNetworkStateSource instead.

#include "NetworkMonitorKit/NetworkPath.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace network {

class NetworkStateSource {
public:
    using Observer = std::function<void()>;
    virtual ~NetworkStateSource();

    virtual NetworkState current() = 0;
    // Observers are called, from any thread, after each change of the state.
    int addObserver(Observer observer);
    void removeObserver(int id);
    size_t observerCount() const;

protected:
    void notifyObservers();
    // Called before the first observer is added (the system source starts listening there).
    virtual void willAddFirstObserver() {}

private:
    mutable std::mutex m_mutex;
    std::map<int, std::shared_ptr<Observer>> m_observers;
    int m_next = 0;
    bool m_started = false;
};

// The source monitors use: the system's, unless a test installed another one.
std::shared_ptr<NetworkStateSource> currentNetworkStateSource();
// nullptr restores the system source. Monitors keep the source they started with.
void setNetworkStateSourceForTesting(std::shared_ptr<NetworkStateSource> source);

class FakeNetworkStateSource : public NetworkStateSource {
public:
    explicit FakeNetworkStateSource(NetworkState initial = {}) : m_state(std::move(initial)) {}
    NetworkState current() override;
    // Stores the state and tells the observers (also when it did not change).
    void setState(NetworkState state);
    // How often current() was read: a monitor reads it once per update it handles.
    int readCount() const { return m_reads; }

private:
    std::atomic<int> m_reads{0};
    std::mutex m_stateMutex;
    NetworkState m_state;
};

// The kind of an interface from its hardware type (ARPHRD_*) and its sysfs entry:
// loopback, wifi (a "wireless" or "phy80211" entry, DEVTYPE=wlan), cellular (DEVTYPE=wwan),
// wiredEthernet (other Ethernet-type links), else other.
InterfaceType classifyInterface(const QString& name, int hardwareType,
                                const QString& sysClassNet = QStringLiteral("/sys/class/net"));

} // namespace network
