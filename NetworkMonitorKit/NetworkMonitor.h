#pragma once
// Connectivity for any part of the program, in the form it prefers:
//
//  - a NetworkMonitor that, for every path update (the first one included), posts
//    "networkPathChanged", then calls its delegate, then its update handler, on its update queue
//    or else on the main thread; monitoring runs from creation to the release of the monitor;
//  - firstPath(): the current path, once;
//  - pathUpdates(): a stream that keeps only the newest path not yet taken;
//  - NetworkMonitor::Publisher: paths to a subscriber according to its demand, or to a sink.
//
// Each subscription and each stream runs a path monitor of its own and stops it when it is
// cancelled or released, so subscribers never disturb each other.

#include "NetworkMonitorKit/DispatchQueue.h"
#include "NetworkMonitorKit/NetworkPath.h"
#include "NetworkMonitorKit/PathMonitor.h"

#include "Platform/Core/Publish.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class NetworkMonitor;

class NetworkMonitorDelegate {
public:
    virtual ~NetworkMonitorDelegate() = default;
    virtual void networkMonitor(NetworkMonitor& monitor, const network::Path& didUpdate) = 0;
};

// How many more values a subscriber wants: a count, or unlimited. Sums saturate at unlimited.
class Demand {
public:
    static Demand none() { return Demand(0, false); }
    static Demand unlimited() { return Demand(0, true); }
    static Demand max(size_t count) { return Demand(count, false); }
    bool isUnlimited() const { return m_unlimited; }
    bool isNone() const { return !m_unlimited && m_count == 0; }
    size_t count() const { return m_count; } // meaningless when unlimited
    Demand operator+(Demand other) const;
    Demand& operator+=(Demand other) { return *this = *this + other; }
    // One less (unlimited stays unlimited, none stays none).
    Demand decremented() const;
    bool operator==(const Demand&) const = default;

private:
    Demand(size_t count, bool unlimited) : m_count(count), m_unlimited(unlimited) {}
    size_t m_count;
    bool m_unlimited;
};

// A subscription to a NetworkMonitor::Publisher, as its subscriber sees it. Releasing the last
// reference cancels it.
class NetworkPathSubscription {
public:
    virtual ~NetworkPathSubscription() = default;
    virtual void request(Demand demand) = 0;
    virtual void cancel() = 0;
};

// Receives paths on the monitor queue. The subscription holds it weakly: whoever subscribes keeps
// both the subscriber and the subscription it receives.
class NetworkPathSubscriber {
public:
    virtual ~NetworkPathSubscriber() = default;
    virtual void receive(std::shared_ptr<NetworkPathSubscription> subscription) = 0;
    // Returns the demand to add.
    virtual Demand receive(const network::Path& path) = 0;
};

class NetworkMonitor : public std::enable_shared_from_this<NetworkMonitor> {
public:
    using Ptr = std::shared_ptr<NetworkMonitor>;
    using UpdateHandler = std::function<void(NetworkMonitor&, const network::Path&)>;
    using Continuation = std::function<void(const network::Path&)>;
    using DelegatePtr = std::weak_ptr<NetworkMonitorDelegate>;
    using QueuePtr = network::DispatchQueuePtr;
    using InterfaceType = network::InterfaceType;
    using InterfaceTypes = std::vector<network::InterfaceType>;

    // The notification name, and where it is posted (object: the monitor that delivers).
    static const QString networkPathChanged;
    struct Notification {
        QString name;
        NetworkMonitor* object = nullptr;
    };
    static const platform::PassthroughSubject<Notification>& notificationCenter();

    // The fifteen creation forms: interface restriction, update queue, receiver.
    static Ptr create();
    static Ptr create(UpdateHandler updateHandler);
    static Ptr create(QueuePtr updateQueue, UpdateHandler updateHandler);
    static Ptr create(DelegatePtr delegate);
    static Ptr create(QueuePtr updateQueue, DelegatePtr delegate);
    static Ptr create(InterfaceType requiredInterfaceType);
    static Ptr create(InterfaceType requiredInterfaceType, UpdateHandler updateHandler);
    static Ptr create(InterfaceType requiredInterfaceType, QueuePtr updateQueue, UpdateHandler updateHandler);
    static Ptr create(InterfaceType requiredInterfaceType, DelegatePtr delegate);
    static Ptr create(InterfaceType requiredInterfaceType, QueuePtr updateQueue, DelegatePtr delegate);
    static Ptr create(InterfaceTypes prohibitedInterfaceTypes);
    static Ptr create(InterfaceTypes prohibitedInterfaceTypes, UpdateHandler updateHandler);
    static Ptr create(InterfaceTypes prohibitedInterfaceTypes, QueuePtr updateQueue, UpdateHandler updateHandler);
    static Ptr create(InterfaceTypes prohibitedInterfaceTypes, DelegatePtr delegate);
    static Ptr create(InterfaceTypes prohibitedInterfaceTypes, QueuePtr updateQueue, DelegatePtr delegate);

    ~NetworkMonitor(); // stops monitoring
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    DelegatePtr delegate() const;
    void setDelegate(DelegatePtr delegate);
    UpdateHandler updateHandler() const;
    void setUpdateHandler(UpdateHandler handler);
    QueuePtr updateQueue() const;
    void setUpdateQueue(QueuePtr queue);
    const network::PathMonitorPtr& pathMonitor() const { return m_pathMonitor; }
    bool hasContinuation() const { return bool(m_continuation); }

    network::Path currentPath() const { return m_pathMonitor->currentPath(); }

    // The first path a new, plain path monitor reports; the completion runs once, on `queue`
    // when given, else on a worker thread.
    static void firstPath(QueuePtr queue, std::function<void(const network::Path&)> completion);
    static std::future<network::Path> firstPath();

    // A stream of paths that keeps only the newest one not yet taken. Releasing it stops its
    // path monitor.
    class PathUpdates {
    public:
        ~PathUpdates();
        // Waits up to `timeout` for a path not yet taken.
        std::optional<network::Path> next(std::chrono::milliseconds timeout);
        std::optional<network::Path> tryNext();

    private:
        friend class NetworkMonitor;
        struct State;
        PathUpdates(network::PathMonitorPtr monitor, std::shared_ptr<State> state);
        network::PathMonitorPtr m_monitor;
        std::shared_ptr<State> m_state;
    };
    static std::unique_ptr<PathUpdates> pathUpdates();
    static std::unique_ptr<PathUpdates> pathUpdates(InterfaceType requiredInterfaceType);
    static std::unique_ptr<PathUpdates> pathUpdates(InterfaceTypes prohibitedInterfaceTypes);

    // Paths for subscribers; never fails, never completes.
    class Publisher {
    public:
        Publisher();
        explicit Publisher(InterfaceType requiredInterfaceType);
        explicit Publisher(InterfaceTypes prohibitedInterfaceTypes);

        // Not started; each subscription runs a path monitor configured like this one.
        network::PathMonitorPtr pathMonitor;

        void receive(const std::shared_ptr<NetworkPathSubscriber>& subscriber) const;
        // Unlimited demand; the handler runs on the monitor queue until the result is released.
        [[nodiscard]] platform::Cancellable sink(std::function<void(const network::Path&)> handler) const;
        // The same paths as a publisher of the program's publish/subscribe helpers.
        platform::Publisher<network::Path> eraseToAnyPublisher() const;
    };

    // The label of every monitor queue: "<bundle identifier>.NetworkMonitor".
    static QString monitorQueueLabel();

private:
    friend class NetworkPathSubscriptionImpl;
    NetworkMonitor(network::PathMonitorPtr pathMonitor, QueuePtr updateQueue, UpdateHandler handler,
                   DelegatePtr delegate, Continuation continuation);
    static Ptr make(network::PathMonitorPtr pathMonitor, QueuePtr updateQueue, UpdateHandler handler,
                    DelegatePtr delegate, Continuation continuation = {});
    static std::unique_ptr<PathUpdates> makePathUpdates(network::PathMonitorPtr monitor);
    void handleUpdate(const network::Path& path);
    void deliver(const network::Path& path);

    mutable std::mutex m_mutex;
    DelegatePtr m_delegate;
    UpdateHandler m_updateHandler;
    QueuePtr m_updateQueue;
    const network::PathMonitorPtr m_pathMonitor;
    const Continuation m_continuation;
};
