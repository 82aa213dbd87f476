/*
 * Passes network path changes on as callbacks (notification, delegate, handler), as one-shot or
 * polled reads, and as a publisher with demand. Each form installs an update handler on a
 * PathMonitor, then starts it on a new serial queue, and cancels it at the end. The callback and
 * publisher forms share make(); a continuation passed to it takes the path in place of the usual
 * delivery. In these two forms the handlers refer back to their owners weakly, so dropping the
 * owner stops the updates.
 */
#include "NetworkMonitorKit/NetworkMonitor.h"

#include "Platform/Core/Paths.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <thread>

using network::InterfaceRestriction;
using network::Path;
using network::PathMonitor;
using network::PathMonitorPtr;

// --- Demand -----------------------------------------------------------------------------------

Demand Demand::operator+(Demand other) const {
    if (m_unlimited || other.m_unlimited) return unlimited();
    // Compared by subtraction because the sum itself could wrap: with m_count at SIZE_MAX - 1,
    // adding 1 still fits and adding 2 gives unlimited.
    if (m_count > SIZE_MAX - other.m_count) return unlimited();
    return max(m_count + other.m_count);
}

Demand Demand::decremented() const {
    // Unlimited demand is not used up, and 0 stays 0 instead of wrapping to the largest count; a
    // count of 3 becomes 2.
    if (m_unlimited || m_count == 0) return *this;
    return max(m_count - 1);
}

// --- NetworkMonitor ---------------------------------------------------------------------------

const QString NetworkMonitor::networkPathChanged = QStringLiteral("networkPathChanged");

const platform::PassthroughSubject<NetworkMonitor::Notification>& NetworkMonitor::notificationCenter() {
    // Allocated once and not deleted, so a delivery that runs during static destruction still
    // finds it.
    static const auto* center = new platform::PassthroughSubject<Notification>;
    return *center;
}

QString NetworkMonitor::monitorQueueLabel() {
    QString identifier = QString::fromLatin1(platform::kBundleIdentifier);
    if (identifier.isEmpty()) identifier = QStringLiteral("app.quillmar.NetworkMonitorKit");
    // DispatchQueue names its thread after the last 15 bytes of the label, which here are exactly
    // ".NetworkMonitor".
    return identifier + QStringLiteral(".NetworkMonitor");
}

NetworkMonitor::NetworkMonitor(PathMonitorPtr pathMonitor, QueuePtr updateQueue, UpdateHandler handler,
                               DelegatePtr delegate, Continuation continuation)
    : m_delegate(std::move(delegate)), m_updateHandler(std::move(handler)), m_updateQueue(std::move(updateQueue)),
      m_pathMonitor(std::move(pathMonitor)), m_continuation(std::move(continuation)) {}

NetworkMonitor::Ptr NetworkMonitor::make(PathMonitorPtr pathMonitor, QueuePtr updateQueue, UpdateHandler handler,
                                         DelegatePtr delegate, Continuation continuation) {
    Ptr monitor(new NetworkMonitor(std::move(pathMonitor), std::move(updateQueue), std::move(handler),
                                   std::move(delegate), std::move(continuation)));
    // The NetworkMonitor owns the path monitor, which keeps this handler. A shared pointer here
    // would form a cycle, and the destructor that cancels would not run.
    std::weak_ptr<NetworkMonitor> weak = monitor;
    monitor->m_pathMonitor->setPathUpdateHandler([weak](const Path& path) {
        if (auto self = weak.lock()) self->handleUpdate(path);
    });
    // Started after the handler is in place, so the first path has a receiver.
    monitor->m_pathMonitor->start(network::DispatchQueue::create(monitorQueueLabel()));
    return monitor;
}

NetworkMonitor::~NetworkMonitor() { m_pathMonitor->cancel(); }

namespace {
PathMonitorPtr plain() { return PathMonitor::create(); }
PathMonitorPtr required(network::InterfaceType t) { return PathMonitor::create(t); }
PathMonitorPtr prohibited(std::vector<network::InterfaceType> t) { return PathMonitor::create(std::move(t)); }
} // namespace

// The create() overloads differ in the path monitor they build and the receivers they fill in.
// Without a queue, updates go to the application's thread.
NetworkMonitor::Ptr NetworkMonitor::create() { return make(plain(), {}, {}, {}); }
NetworkMonitor::Ptr NetworkMonitor::create(UpdateHandler h) { return make(plain(), {}, std::move(h), {}); }
NetworkMonitor::Ptr NetworkMonitor::create(QueuePtr q, UpdateHandler h) { return make(plain(), std::move(q), std::move(h), {}); }
NetworkMonitor::Ptr NetworkMonitor::create(DelegatePtr d) { return make(plain(), {}, {}, std::move(d)); }
NetworkMonitor::Ptr NetworkMonitor::create(QueuePtr q, DelegatePtr d) { return make(plain(), std::move(q), {}, std::move(d)); }
NetworkMonitor::Ptr NetworkMonitor::create(InterfaceType t) { return make(required(t), {}, {}, {}); }
NetworkMonitor::Ptr NetworkMonitor::create(InterfaceType t, UpdateHandler h) { return make(required(t), {}, std::move(h), {}); }
NetworkMonitor::Ptr NetworkMonitor::create(InterfaceType t, QueuePtr q, UpdateHandler h) {
    return make(required(t), std::move(q), std::move(h), {});
}
NetworkMonitor::Ptr NetworkMonitor::create(InterfaceType t, DelegatePtr d) { return make(required(t), {}, {}, std::move(d)); }
NetworkMonitor::Ptr NetworkMonitor::create(InterfaceType t, QueuePtr q, DelegatePtr d) {
    return make(required(t), std::move(q), {}, std::move(d));
}
// A list of types names interfaces to keep off, while the single type above is the one to use.
NetworkMonitor::Ptr NetworkMonitor::create(InterfaceTypes t) { return make(prohibited(std::move(t)), {}, {}, {}); }
NetworkMonitor::Ptr NetworkMonitor::create(InterfaceTypes t, UpdateHandler h) {
    return make(prohibited(std::move(t)), {}, std::move(h), {});
}
NetworkMonitor::Ptr NetworkMonitor::create(InterfaceTypes t, QueuePtr q, UpdateHandler h) {
    return make(prohibited(std::move(t)), std::move(q), std::move(h), {});
}
NetworkMonitor::Ptr NetworkMonitor::create(InterfaceTypes t, DelegatePtr d) {
    return make(prohibited(std::move(t)), {}, {}, std::move(d));
}
NetworkMonitor::Ptr NetworkMonitor::create(InterfaceTypes t, QueuePtr q, DelegatePtr d) {
    return make(prohibited(std::move(t)), std::move(q), {}, std::move(d));
}

// Returns a copy taken under the lock, so deliver() calls the delegate without holding m_mutex and
// a callback can use the setters.
NetworkMonitor::DelegatePtr NetworkMonitor::delegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate;
}
void NetworkMonitor::setDelegate(DelegatePtr delegate) {
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}
NetworkMonitor::UpdateHandler NetworkMonitor::updateHandler() const {
    std::lock_guard lock(m_mutex);
    return m_updateHandler;
}
void NetworkMonitor::setUpdateHandler(UpdateHandler handler) {
    std::lock_guard lock(m_mutex);
    m_updateHandler = std::move(handler);
}
NetworkMonitor::QueuePtr NetworkMonitor::updateQueue() const {
    std::lock_guard lock(m_mutex);
    return m_updateQueue;
}
void NetworkMonitor::setUpdateQueue(QueuePtr queue) {
    std::lock_guard lock(m_mutex);
    m_updateQueue = std::move(queue);
}

// On the monitor queue.
void NetworkMonitor::handleUpdate(const Path& path) {
    // A continuation gets the path directly on the monitor queue; notification, delegate and
    // handler are skipped.
    if (m_continuation) {
        m_continuation(path);
        return;
    }
    if (QueuePtr queue = updateQueue()) {
        // The queued task does not keep the monitor alive: if it is released before the task runs,
        // the update is dropped.
        std::weak_ptr<NetworkMonitor> weak = weak_from_this();
        queue->async([weak, path] {
            if (auto self = weak.lock()) self->deliver(path);
        });
        return;
    }
    // Without an application object there is no thread to deliver on, and the update is dropped.
    // The queued call holds the monitor until it has run.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [self = shared_from_this(), path] { self->deliver(path); }, Qt::QueuedConnection);
    }
}

// Delegate and handler are read here and not when the update was queued, so a change made in
// between takes effect.
void NetworkMonitor::deliver(const Path& path) {
    notificationCenter().send(Notification{networkPathChanged, this});
    if (auto d = delegate().lock()) d->networkMonitor(*this, path);
    if (UpdateHandler h = updateHandler()) h(*this, path);
}

// --- One-shot path ----------------------------------------------------------------------------

void NetworkMonitor::firstPath(QueuePtr queue, std::function<void(const Path&)> completion) {
    PathMonitorPtr monitor = PathMonitor::create();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The handler holds the monitor until the first path; cancel() then drops the handler.
    monitor->setPathUpdateHandler([monitor, done, queue, completion](const Path& path) {
        // exchange() returns the old value: the first path sees false and goes on, a later one
        // sees true and returns.
        if (done->exchange(true)) return;
        monitor->cancel();
        if (queue) {
            queue->async([completion, path] { completion(path); });
        } else {
            // Without a queue the completion gets a thread of its own, so a slow one does not hold
            // up the monitor queue.
            std::thread([completion, path] { completion(path); }).detach();
        }
    });
    monitor->start(network::DispatchQueue::create(monitorQueueLabel()));
}

std::future<Path> NetworkMonitor::firstPath() {
    // std::function needs a copyable callable and a promise can only be moved, hence the shared
    // pointer. A second set_value() would throw; the one-shot flag above prevents it.
    auto promise = std::make_shared<std::promise<Path>>();
    auto future = promise->get_future();
    firstPath(nullptr, [promise](const Path& path) { promise->set_value(path); });
    return future;
}

// --- Stream -----------------------------------------------------------------------------------

struct NetworkMonitor::PathUpdates::State {
    std::mutex mutex;
    std::condition_variable cv;
    // Holds one path: if A and then B arrive before a read, the reader gets B.
    std::optional<Path> newest;
};

NetworkMonitor::PathUpdates::PathUpdates(PathMonitorPtr monitor, std::shared_ptr<State> state)
    : m_monitor(std::move(monitor)), m_state(std::move(state)) {}

// The handler co-owns the state, so an update still running during this call writes to a live
// object.
NetworkMonitor::PathUpdates::~PathUpdates() { m_monitor->cancel(); }

std::optional<Path> NetworkMonitor::PathUpdates::next(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_state->mutex);
    // A path already stored is returned at once, and a wake-up without one goes back to waiting.
    // Taking the path empties the slot, so it is returned once.
    if (!m_state->cv.wait_for(lock, timeout, [&] { return m_state->newest.has_value(); })) return std::nullopt;
    return std::exchange(m_state->newest, std::nullopt);
}

std::optional<Path> NetworkMonitor::PathUpdates::tryNext() {
    std::lock_guard lock(m_state->mutex);
    return std::exchange(m_state->newest, std::nullopt);
}

std::unique_ptr<NetworkMonitor::PathUpdates> NetworkMonitor::makePathUpdates(PathMonitorPtr monitor) {
    auto state = std::make_shared<PathUpdates::State>();
    monitor->setPathUpdateHandler([state](const Path& path) {
        {
            std::lock_guard lock(state->mutex);
            state->newest = path; // an older path not yet taken is replaced
        }
        state->cv.notify_all();
    });
    // A path that arrives before the PathUpdates object exists waits in the shared state.
    monitor->start(network::DispatchQueue::create(monitorQueueLabel()));
    return std::unique_ptr<PathUpdates>(new PathUpdates(monitor, state));
}

std::unique_ptr<NetworkMonitor::PathUpdates> NetworkMonitor::pathUpdates() { return makePathUpdates(PathMonitor::create()); }
std::unique_ptr<NetworkMonitor::PathUpdates> NetworkMonitor::pathUpdates(InterfaceType requiredInterfaceType) {
    return makePathUpdates(PathMonitor::create(requiredInterfaceType));
}
std::unique_ptr<NetworkMonitor::PathUpdates> NetworkMonitor::pathUpdates(InterfaceTypes prohibitedInterfaceTypes) {
    return makePathUpdates(PathMonitor::create(std::move(prohibitedInterfaceTypes)));
}

// --- Publisher --------------------------------------------------------------------------------

class NetworkPathSubscriptionImpl : public NetworkPathSubscription,
                                    public std::enable_shared_from_this<NetworkPathSubscriptionImpl> {
public:
    NetworkPathSubscriptionImpl(PathMonitorPtr pathMonitor, std::weak_ptr<NetworkPathSubscriber> subscriber)
        : m_pathMonitor(std::move(pathMonitor)), m_subscriber(std::move(subscriber)) {}
    ~NetworkPathSubscriptionImpl() override { cancel(); }

    void request(Demand demand) override {
        std::lock_guard lock(m_mutex);
        if (m_cancelled) return;
        // Added before the monitor starts, so the first path finds demand waiting. Later calls add
        // demand and leave the running monitor as it is.
        m_requested += demand;
        if (m_monitor) return;
        // The subscription owns the monitor, which owns the continuation; a weak pointer avoids
        // the cycle.
        std::weak_ptr<NetworkPathSubscriptionImpl> weak = weak_from_this();
        m_monitor = NetworkMonitor::make(m_pathMonitor, {}, {}, {}, [weak](const Path& path) {
            if (auto self = weak.lock()) self->send(path);
        });
    }

    void cancel() override {
        NetworkMonitor::Ptr monitor; // released outside the lock; that stops its path monitor
        std::lock_guard lock(m_mutex);
        // The flag is final: later requests and paths return early, and a second cancel() finds
        // nothing left to release.
        m_cancelled = true;
        monitor = std::move(m_monitor);
        m_subscriber.reset();
    }

private:
    // On the monitor queue.
    void send(const Path& path) {
        std::shared_ptr<NetworkPathSubscriber> subscriber;
        {
            std::lock_guard lock(m_mutex);
            if (m_cancelled) return;
            // The shared pointer keeps the subscriber alive through the call below.
            subscriber = m_subscriber.lock();
            if (!subscriber || m_requested.isNone()) return; // dropped, not kept for later
            m_requested = m_requested.decremented();
        }
        // Called without the lock, so the subscriber can call request() or cancel() from inside.
        // One unit is already taken: with a demand of 1 and an answer of 2, 1 - 1 + 2 = 2 remain.
        const Demand more = subscriber->receive(path);
        std::lock_guard lock(m_mutex);
        if (!m_cancelled) m_requested += more;
    }

    std::mutex m_mutex;
    const PathMonitorPtr m_pathMonitor;
    NetworkMonitor::Ptr m_monitor;
    std::weak_ptr<NetworkPathSubscriber> m_subscriber;
    Demand m_requested = Demand::none();
    bool m_cancelled = false;
};

NetworkMonitor::Publisher::Publisher() : pathMonitor(PathMonitor::create()) {}
NetworkMonitor::Publisher::Publisher(InterfaceType requiredInterfaceType)
    : pathMonitor(PathMonitor::create(requiredInterfaceType)) {}
NetworkMonitor::Publisher::Publisher(InterfaceTypes prohibitedInterfaceTypes)
    : pathMonitor(PathMonitor::create(std::move(prohibitedInterfaceTypes))) {}

void NetworkMonitor::Publisher::receive(const std::shared_ptr<NetworkPathSubscriber>& subscriber) const {
    if (!subscriber) return;
    // Each subscriber gets a path monitor of its own, started by its first request(). The
    // subscription refers to the subscriber weakly, so the subscriber has to keep the
    // subscription, whose destructor cancels.
    auto subscription = std::make_shared<NetworkPathSubscriptionImpl>(pathMonitor->copyConfiguration(), subscriber);
    subscriber->receive(subscription);
}

namespace {
class SinkSubscriber : public NetworkPathSubscriber {
public:
    explicit SinkSubscriber(std::function<void(const Path&)> handler) : m_handler(std::move(handler)) {}
    void receive(std::shared_ptr<NetworkPathSubscription> subscription) override {
        m_subscription = subscription;
        subscription->request(Demand::unlimited());
    }
    Demand receive(const Path& path) override {
        m_handler(path);
        // The demand is already unlimited, so nothing has to be added after a path.
        return Demand::none();
    }
    std::shared_ptr<NetworkPathSubscription> subscription() const { return m_subscription; }

private:
    std::function<void(const Path&)> m_handler;
    std::shared_ptr<NetworkPathSubscription> m_subscription;
};
} // namespace

platform::Cancellable NetworkMonitor::Publisher::sink(std::function<void(const Path&)> handler) const {
    auto subscriber = std::make_shared<SinkSubscriber>(std::move(handler));
    receive(subscriber);
    // The closure owns the subscriber and through it the subscription, which keeps the updates
    // coming. Cancelling releases the monitor, and later paths are dropped.
    return platform::Cancellable([subscriber] {
        if (auto s = subscriber->subscription()) s->cancel();
    });
}

platform::Publisher<Path> NetworkMonitor::Publisher::eraseToAnyPublisher() const {
    // A copy, so the erased publisher can outlive this one. Each subscription goes through sink()
    // and gets its own path monitor.
    const Publisher self = *this;
    return platform::Publisher<Path>([self](std::function<void(const Path&)> handler) { return self.sink(std::move(handler)); });
}
