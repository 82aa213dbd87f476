/*
 * Keeps the list of observers to wake on a network change, chooses the source that monitors read,
 * and sorts interfaces into types. Observers get no arguments, so one that wants the new state has
 * to call current(). Callbacks run with no lock of this code held, which lets them call back into
 * the source.
 */
#include "NetworkMonitorKit/NetworkStateSource.h"

#include "NetworkMonitorKit/NetlinkSource.h"

#include <QDir>
#include <QFile>

#include <net/if_arp.h>

namespace network {

NetworkStateSource::~NetworkStateSource() = default;

// m_started is set under the lock, so one caller alone runs the hook, and removing all observers
// does not rearm it. The hook runs unlocked because m_mutex is not recursive.
int NetworkStateSource::addObserver(Observer observer) {
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        first = !m_started;
        m_started = true;
    }
    if (first) willAddFirstObserver();
    std::lock_guard lock(m_mutex);
    const int id = ++m_next;
    m_observers.emplace(id, std::make_shared<Observer>(std::move(observer)));
    return id;
}

// An unknown id is ignored. A notification that has already copied its list can still call the
// observer after this returns.
void NetworkStateSource::removeObserver(int id) {
    std::shared_ptr<Observer> removed; // destroyed outside the lock
    std::lock_guard lock(m_mutex);
    auto it = m_observers.find(id);
    if (it == m_observers.end()) return;
    removed = std::move(it->second);
    m_observers.erase(it);
}

size_t NetworkStateSource::observerCount() const {
    std::lock_guard lock(m_mutex);
    return m_observers.size();
}

// The shared pointers keep each callback alive while it runs, even if it is removed meanwhile.
void NetworkStateSource::notifyObservers() {
    std::vector<std::shared_ptr<Observer>> copy;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, o] : m_observers) copy.push_back(o);
    }
    for (auto& o : copy) (*o)();
}

namespace {
std::mutex g_sourceMutex;
std::shared_ptr<NetworkStateSource> g_testSource;
} // namespace

std::shared_ptr<NetworkStateSource> currentNetworkStateSource() {
    {
        std::lock_guard lock(g_sourceMutex);
        if (g_testSource) return g_testSource;
    }
    // Made once and kept for the life of the process; its thread waits in poll().
    static auto* system = new std::shared_ptr<NetworkStateSource>(std::make_shared<NetlinkSource>());
    return *system;
}

void setNetworkStateSourceForTesting(std::shared_ptr<NetworkStateSource> source) {
    std::lock_guard lock(g_sourceMutex);
    g_testSource = std::move(source);
}

NetworkState FakeNetworkStateSource::current() {
    ++m_reads;
    std::lock_guard lock(m_stateMutex);
    return m_state;
}

// The lock ends before the notification, since an observer calling current() would otherwise
// deadlock on m_stateMutex.
void FakeNetworkStateSource::setState(NetworkState state) {
    {
        std::lock_guard lock(m_stateMutex);
        m_state = std::move(state);
    }
    notifyObservers();
}

InterfaceType classifyInterface(const QString& name, int hardwareType, const QString& sysClassNet) {
    if (hardwareType == ARPHRD_LOOPBACK) return InterfaceType::loopback;
    QString devtype;
    // The name becomes a path component, so one that could leave the directory skips sysfs and is
    // judged by hardware type alone.
    if (!name.isEmpty() && !name.contains('/') && name != "." && name != "..") {
        const QString dir = sysClassNet + "/" + name;
        if (QFileInfo::exists(dir + "/wireless") || QFileInfo::exists(dir + "/phy80211")) return InterfaceType::wifi;
        QFile uevent(dir + "/uevent");
        if (uevent.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : uevent.readAll().split('\n'))
                if (line.startsWith("DEVTYPE=")) devtype = QString::fromLatin1(line.mid(8)).trimmed();
        }
    }
    if (devtype == "wlan") return InterfaceType::wifi;
    if (devtype == "wwan") return InterfaceType::cellular;
    // Checked last because wireless and cellular devices can also report the Ethernet type:
    // ARPHRD_ETHER with DEVTYPE=wwan has already returned cellular.
    if (hardwareType == ARPHRD_ETHER) return InterfaceType::wiredEthernet;
    return InterfaceType::other;
}

} // namespace network
