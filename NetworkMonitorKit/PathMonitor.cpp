/*
 * Turns changes reported by a network state source into paths and hands them to a handler on the
 * caller's queue. start() registers an observer that just posts evaluate() to that queue;
 * evaluate() computes the path under the restriction, stores it and calls the handler if the path
 * differs from the last one. m_mutex guards the mutable members and is released before observers
 * are added or removed and before the handler runs.
 */
#include "NetworkMonitorKit/PathMonitor.h"

namespace network {

std::shared_ptr<PathMonitor> PathMonitor::create(InterfaceRestriction restriction) {
    return std::shared_ptr<PathMonitor>(new PathMonitor(std::move(restriction)));
}
std::shared_ptr<PathMonitor> PathMonitor::create(InterfaceType requiredInterfaceType) {
    return create(InterfaceRestriction{requiredInterfaceType, {}});
}
std::shared_ptr<PathMonitor> PathMonitor::create(std::vector<InterfaceType> prohibitedInterfaceTypes) {
    return create(InterfaceRestriction{std::nullopt, std::move(prohibitedInterfaceTypes)});
}

PathMonitor::~PathMonitor() { cancel(); }

void PathMonitor::setPathUpdateHandler(UpdateHandler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void PathMonitor::start(DispatchQueuePtr queue) {
    if (!queue) return;
    std::shared_ptr<NetworkStateSource> source;
    {
        std::lock_guard lock(m_mutex);
        if (m_started || m_cancelled) return;
        m_started = true;
        m_queue = queue;
        m_source = source = currentNetworkStateSource();
    }
    // The observer refers to monitor and queue weakly, so a registration held by the source keeps
    // neither of them alive.
    std::weak_ptr<PathMonitor> weak = weak_from_this();
    auto post = [weak, q = std::weak_ptr<DispatchQueue>(queue)] {
        auto queue = q.lock();
        if (!queue) return;
        queue->async([weak] {
            if (auto self = weak.lock()) self->evaluate();
        });
    };
    const int id = source->addObserver(post);
    bool cancelledMeanwhile;
    {
        std::lock_guard lock(m_mutex);
        // cancel() may run between the two locked blocks, while m_observer is still 0 and it has
        // no id to remove. The new observer is then taken off below.
        cancelledMeanwhile = m_cancelled;
        if (!cancelledMeanwhile) m_observer = id;
    }
    if (cancelledMeanwhile) {
        source->removeObserver(id);
        return;
    }
    post(); // the first path
}

void PathMonitor::cancel() {
    std::shared_ptr<NetworkStateSource> source;
    int observer = 0;
    // Destroying the handler can run destructors of whatever it captured; if one of them called
    // into this monitor under the lock, the non-recursive mutex would deadlock.
    UpdateHandler handler;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        source = std::move(m_source);
        observer = std::exchange(m_observer, 0);
        handler = std::move(m_handler); // released outside the lock
        m_handler = nullptr;
    }
    if (source && observer) source->removeObserver(observer);
}

Path PathMonitor::currentPath() const {
    std::shared_ptr<NetworkStateSource> source;
    {
        std::lock_guard lock(m_mutex);
        if (m_current) return *m_current;
        source = m_source;
    }
    // Not started yet (or its first evaluation is still queued): ask the source directly.
    if (!source) source = currentNetworkStateSource();
    return evaluatePath(source->current(), m_restriction);
}

DispatchQueuePtr PathMonitor::queue() const {
    std::lock_guard lock(m_mutex);
    return m_queue;
}

bool PathMonitor::isCancelled() const {
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

void PathMonitor::evaluate() {
    std::shared_ptr<NetworkStateSource> source;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled) return;
        source = m_source;
    }
    const Path path = evaluatePath(source->current(), m_restriction);
    UpdateHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // Checked again because cancel() may have come while the path was computed without the
        // lock.
        if (m_cancelled) return;
        m_current = path;
        if (m_lastDelivered && *m_lastDelivered == path) return;
        // Recorded even when no handler is set, so a handler installed later first hears of a
        // different path.
        m_lastDelivered = path;
        handler = m_handler;
    }
    if (handler) handler(path);
}

} // namespace network
