#pragma once
// Watches the network path: after start() it reports the current path once and then every
// change of it, on its queue. A cancelled monitor stays cancelled.

#include "NetworkMonitorKit/DispatchQueue.h"
#include "NetworkMonitorKit/NetworkPath.h"
#include "NetworkMonitorKit/NetworkStateSource.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace network {

class PathMonitor : public std::enable_shared_from_this<PathMonitor> {
public:
    using UpdateHandler = std::function<void(const Path&)>;

    static std::shared_ptr<PathMonitor> create(InterfaceRestriction restriction = {});
    static std::shared_ptr<PathMonitor> create(InterfaceType requiredInterfaceType);
    static std::shared_ptr<PathMonitor> create(std::vector<InterfaceType> prohibitedInterfaceTypes);
    ~PathMonitor();

    void setPathUpdateHandler(UpdateHandler handler);
    // Starts on `queue` (later calls are ignored, as are calls after cancel()).
    void start(DispatchQueuePtr queue);
    void cancel();

    Path currentPath() const;
    const InterfaceRestriction& restriction() const { return m_restriction; }
    DispatchQueuePtr queue() const;
    bool isCancelled() const;

    // A new monitor with the same interface restriction.
    std::shared_ptr<PathMonitor> copyConfiguration() const { return create(m_restriction); }

private:
    explicit PathMonitor(InterfaceRestriction restriction) : m_restriction(std::move(restriction)) {}
    void evaluate();

    const InterfaceRestriction m_restriction;
    mutable std::mutex m_mutex;
    UpdateHandler m_handler;
    DispatchQueuePtr m_queue;
    std::shared_ptr<NetworkStateSource> m_source;
    int m_observer = 0;
    bool m_started = false;
    bool m_cancelled = false;
    std::optional<Path> m_current;
    std::optional<Path> m_lastDelivered;
};

using PathMonitorPtr = std::shared_ptr<PathMonitor>;

} // namespace network
