/*
 * Drives monitors, streams and publishers and checks which paths arrive, how often, in what order
 * and on which thread or queue. Apart from the demand arithmetic and the last test, the tests set
 * states on a fake source, wait for the deliveries and compare what was recorded. Deliveries can
 * come from other threads, so the recording helpers lock and the counters are atomic. The source's
 * observer count shows whether a monitor is still attached, which is how the tests check that
 * releasing or cancelling really stops it.
 */
#include "NetworkMonitorKit/NetworkMonitor.h"
#include "NetworkTestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <future>

using namespace nettest;
using network::DispatchQueue;
using network::Path;

namespace {

// Compares with the thread the application object lives in, so a QCoreApplication must exist
// before this is called.
bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Records what reaches it, from any thread.
struct Recorder {
    // Guards both vectors. The readers return copies, so a test can inspect them while another
    // thread goes on appending.
    std::mutex mutex;
    std::vector<QString> events;
    // Filled just for events that carry a path. Notifications add to events alone, so the indexes
    // of the two vectors do not match.
    std::vector<Path> paths;
    void add(const QString& e, const std::optional<Path>& p = std::nullopt) {
        std::lock_guard lock(mutex);
        events.push_back(e);
        if (p) paths.push_back(*p);
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return events.size();
    }
    std::vector<QString> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
    std::vector<Path> pathSnapshot() {
        std::lock_guard lock(mutex);
        return paths;
    }
};

// The thread becomes part of the event text, so a delivery on the wrong thread fails the plain
// comparison of event lists.
struct RecordingDelegate : NetworkMonitorDelegate {
    explicit RecordingDelegate(Recorder& r) : recorder(r) {}
    void networkMonitor(NetworkMonitor&, const Path& path) override {
        recorder.add(onMainThread() ? "delegate@main" : "delegate", path);
    }
    Recorder& recorder;
};

// Notifications of one monitor.
class NotificationCounter {
public:
    // With a null filter the notifications of all monitors are recorded. The pointer is compared
    // but never dereferenced, so the counter may outlive the monitor it watches; the Recorder,
    // however, must outlive the counter.
    explicit NotificationCounter(Recorder& r, const NetworkMonitor* only = nullptr) {
        m_sub = NetworkMonitor::notificationCenter().sink([&r, only](const NetworkMonitor::Notification& n) {
            if (only && n.object != only) return;
            r.add(n.name + (onMainThread() ? "@main" : ""));
        });
    }

private:
    platform::Cancellable m_sub;
};

class NetworkMonitorTest : public FakeSourceTest {};

} // namespace

// Two updates are expected, the first path and the wired one. Each must give three events in a
// fixed order, which makes six.
TEST_F(NetworkMonitorTest, NotificationThenDelegateThenHandlerOnTheMainThread) {
    Recorder rec;
    auto delegate = std::make_shared<RecordingDelegate>(rec);
    auto monitor = NetworkMonitor::create(delegate);
    NotificationCounter notes(rec, monitor.get());
    // Setting the handler after create() still catches the first path, because that path is
    // delivered on the main thread, which the test occupies until it starts waiting.
    monitor->setUpdateHandler([&](NetworkMonitor& m, const Path& p) {
        EXPECT_EQ(&m, monitor.get());
        rec.add(onMainThread() ? "handler@main" : "handler", p);
    });
    ASSERT_TRUE(qmtest::waitUntil([&] { return rec.count() >= 3; }));
    source->setState(wired());
    ASSERT_TRUE(qmtest::waitUntil([&] { return rec.count() >= 6; }));
    const std::vector<QString> expected = {"networkPathChanged@main", "delegate@main", "handler@main",
                                           "networkPathChanged@main", "delegate@main", "handler@main"};
    EXPECT_EQ(rec.snapshot(), expected);
    const auto paths = rec.pathSnapshot();
    EXPECT_EQ(paths[0].status, Path::Status::unsatisfied);
    EXPECT_EQ(paths[2].status, Path::Status::satisfied);
    // Each update adds two paths, from the delegate and then from the handler: indexes 0 and 1
    // belong to the first path, 2 and 3 to the wired one.
    EXPECT_EQ(paths[3], paths[2]);
    EXPECT_EQ(monitor->currentPath(), paths[2]);
}

TEST_F(NetworkMonitorTest, MonitorWithoutReceiverStillPostsEveryUpdate) {
    Recorder rec;
    NotificationCounter notes(rec);
    auto monitor = NetworkMonitor::create();
    // Every state is waited for before the next one is set. A path is computed from the source's
    // state at that moment, so two quick changes could end up as one update and the count would
    // fall short.
    ASSERT_TRUE(qmtest::waitUntil([&] { return rec.count() == 1; }));
    source->setState(wired());
    ASSERT_TRUE(qmtest::waitUntil([&] { return rec.count() == 2; }));
    source->setState(offline());
    ASSERT_TRUE(qmtest::waitUntil([&] { return rec.count() == 3; }));
    // A state that gives the same path is no update.
    setStateAndSettle(offline());
    // Gives a delivery already posted to the main thread the chance to run, so that an unwanted
    // fourth event would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(rec.count(), 3u);
}

TEST_F(NetworkMonitorTest, DeliveriesRunOnTheUpdateQueue) {
    auto queue = DispatchQueue::create("test.updates");
    std::atomic<int> onQueue{0}, elsewhere{0};
    // Requiring wifi does not hold back the first path: the starting state gives an unsatisfied
    // one, so onQueue reaches 1 before wifi is set and 2 after it.
    auto monitor = NetworkMonitor::create(network::InterfaceType::wifi, queue, [&](NetworkMonitor&, const Path&) {
        (queue->isCurrent() ? onQueue : elsewhere)++;
    });
    ASSERT_TRUE(qmtest::waitUntil([&] { return onQueue == 1; }));
    source->setState(wifi());
    ASSERT_TRUE(qmtest::waitUntil([&] { return onQueue == 2; }));
    EXPECT_EQ(elsewhere, 0);
    EXPECT_TRUE(monitor->currentPath().usesInterfaceType(network::InterfaceType::wifi));
}

// Releasing the monitor must silence both the handler and the notification, even for a path that
// was already on its way to the update queue.
TEST_F(NetworkMonitorTest, MonitorReleasedWhileADeliveryWaitsDeliversNothing) {
    auto queue = DispatchQueue::create("test.blocked");
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // Keeps the queue busy until release is set, so that no delivery can run before the monitor is
    // gone.
    queue->async([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    });
    std::atomic<int> delivered{0};
    Recorder rec;
    auto monitor = NetworkMonitor::create(queue, [&](NetworkMonitor&, const Path&) { ++delivered; });
    NotificationCounter notes(rec, monitor.get());
    ASSERT_TRUE(qmtest::waitUntil([&] { return queue->pendingCount() >= 1; }));
    monitor.reset();
    {
        // The flag changes under the mutex; otherwise the waiting block could test it, find it
        // false and then miss the notification.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    std::atomic<bool> drained{false};
    // This marker goes in behind whatever was queued earlier. Once it has run, a waiting delivery
    // has had its turn and a count of 0 is final.
    queue->async([&] { drained = true; });
    ASSERT_TRUE(qmtest::waitUntil([&] { return bool(drained); }));
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(rec.count(), 0u);
    EXPECT_EQ(source->observerCount(), 0u);
}

// Runs the same checks over all combinations of restriction (none, required, prohibited), receiver
// (none, handler, delegate) and, where there is a receiver, with or without a queue.
TEST_F(NetworkMonitorTest, EveryCreationFormStartsWithItsRestrictionAndReceiver) {
    using IT = network::InterfaceType;
    using Types = NetworkMonitor::InterfaceTypes;
    enum Receiver { none, handler, delegate };
    struct Form {
        const char* what;
        Receiver receiver;
        bool queued;
        network::InterfaceRestriction restriction;
        // Takes queue, handler and delegate in every row, and each lambda passes on just those its
        // form accepts. This lets the loop build all forms with one call.
        std::function<NetworkMonitor::Ptr(NetworkMonitor::QueuePtr, NetworkMonitor::UpdateHandler, NetworkMonitor::DelegatePtr)> make;
    };
    const Types prohibited = {IT::cellular, IT::wifi};
    const network::InterfaceRestriction plain, req{IT::wiredEthernet, {}}, proh{std::nullopt, prohibited};
    const std::vector<Form> forms = {
        {"plain", none, false, plain, [](auto, auto, auto) { return NetworkMonitor::create(); }},
        {"plain, handler", handler, false, plain, [](auto, auto h, auto) { return NetworkMonitor::create(h); }},
        {"plain, queue, handler", handler, true, plain, [](auto q, auto h, auto) { return NetworkMonitor::create(q, h); }},
        {"plain, delegate", delegate, false, plain, [](auto, auto, auto d) { return NetworkMonitor::create(d); }},
        {"plain, queue, delegate", delegate, true, plain, [](auto q, auto, auto d) { return NetworkMonitor::create(q, d); }},
        {"required", none, false, req, [](auto, auto, auto) { return NetworkMonitor::create(IT::wiredEthernet); }},
        {"required, handler", handler, false, req, [](auto, auto h, auto) { return NetworkMonitor::create(IT::wiredEthernet, h); }},
        {"required, queue, handler", handler, true, req, [](auto q, auto h, auto) { return NetworkMonitor::create(IT::wiredEthernet, q, h); }},
        {"required, delegate", delegate, false, req, [](auto, auto, auto d) { return NetworkMonitor::create(IT::wiredEthernet, d); }},
        {"required, queue, delegate", delegate, true, req, [](auto q, auto, auto d) { return NetworkMonitor::create(IT::wiredEthernet, q, d); }},
        {"prohibited", none, false, proh, [=](auto, auto, auto) { return NetworkMonitor::create(prohibited); }},
        {"prohibited, handler", handler, false, proh, [=](auto, auto h, auto) { return NetworkMonitor::create(prohibited, h); }},
        {"prohibited, queue, handler", handler, true, proh, [=](auto q, auto h, auto) { return NetworkMonitor::create(prohibited, q, h); }},
        {"prohibited, delegate", delegate, false, proh, [=](auto, auto, auto d) { return NetworkMonitor::create(prohibited, d); }},
        {"prohibited, queue, delegate", delegate, true, proh, [=](auto q, auto, auto d) { return NetworkMonitor::create(prohibited, q, d); }},
    };
    // Wifi has the default route and eth0 has none. Unrestricted, the path is satisfied with two
    // interfaces; when wired is required, or cellular and wifi are prohibited, only eth0 remains
    // and the path is unsatisfied.
    source->setState(with(wifi(), 2, "eth0", IT::wiredEthernet, false));
    for (const Form& f : forms) {
        SCOPED_TRACE(f.what);
        Recorder rec;
        auto queue = DispatchQueue::create("test.forms");
        // Queued deliveries wait until the notifications are watched.
        std::promise<void> watching;
        queue->async([ready = watching.get_future().share()] { ready.wait(); });
        auto del = std::make_shared<RecordingDelegate>(rec);
        auto monitor = f.make(queue, [&](NetworkMonitor&, const Path& p) { rec.add(onMainThread() ? "handler@main" : "handler", p); }, del);
        // Attached after creation because it needs the monitor's address. The blocked queue holds
        // back the queued forms; the others deliver on the main thread, which is busy here.
        NotificationCounter notes(rec, monitor.get());
        watching.set_value();
        EXPECT_EQ(monitor->pathMonitor()->restriction(), f.restriction);
        EXPECT_EQ(monitor->updateQueue() != nullptr, f.queued);
        EXPECT_FALSE(monitor->hasContinuation());
        // Example: the row "plain, handler" wants networkPathChanged@main and handler@main, while
        // "required, queue, delegate" wants networkPathChanged and delegate without a suffix.
        const QString suffix = f.queued ? "" : "@main";
        const QString receiver = f.receiver == handler ? "handler" : f.receiver == delegate ? "delegate" : "";
        // The notification comes in every form; a handler or delegate adds the second event.
        const size_t expected = f.receiver == none ? 1 : 2;
        ASSERT_TRUE(qmtest::waitUntil([&] { return rec.count() >= expected; }));
        std::vector<QString> want = {"networkPathChanged" + suffix};
        if (!receiver.isEmpty()) want.push_back(receiver + suffix);
        EXPECT_EQ(rec.snapshot(), want);
        // Only the plain form sees the routed wifi; the others must do without it.
        const Path path = monitor->currentPath();
        EXPECT_EQ(path.status, f.restriction == plain ? Path::Status::satisfied
                                                                                          : Path::Status::unsatisfied);
        EXPECT_EQ(path.availableInterfaces.size(), f.restriction == req || f.restriction == proh ? 1u : 2u);
    }
}

TEST_F(NetworkMonitorTest, FirstPathCompletesExactlyOnce) {
    source->setState(wired());
    auto queue = DispatchQueue::create("test.first");
    std::atomic<int> calls{0};
    std::atomic<bool> onQueue{false};
    Path received;
    NetworkMonitor::firstPath(queue, [&](const Path& p) {
        // Written before the atomic counter is raised, so the test may read it from its own thread
        // once it has seen calls reach 1.
        received = p;
        onQueue = queue->isCurrent();
        ++calls;
    });
    // Changes right behind the start race with the monitor's first look: whichever of these
    // paths it saw first is its one path (all of them are satisfied).
    source->setState(wifi());
    source->setState(cellular());
    ASSERT_TRUE(qmtest::waitUntil([&] { return calls >= 1; }));
    // Once its one path is out, the one-shot monitor stops listening.
    ASSERT_TRUE(qmtest::waitUntil([&] { return source->observerCount() == 0; }));
    // No observer is left, so these changes must not lead to a second call. The marker block below
    // then flushes the queue before the count is checked.
    source->setState(offline());
    source->setState(cellular());
    std::atomic<bool> drained{false};
    queue->async([&] { drained = true; });
    ASSERT_TRUE(qmtest::waitUntil([&] { return bool(drained); }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(received.status, Path::Status::satisfied);

    auto future = NetworkMonitor::firstPath();
    // This wait blocks the main thread without processing events, so the future has to be
    // completed on another thread.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Cellular was the last state set above, and a new one-shot monitor looks at the source
    // afresh.
    EXPECT_TRUE(future.get().usesInterfaceType(network::InterfaceType::cellular));
}

TEST_F(NetworkMonitorTest, StreamKeepsOnlyTheNewestPathAndStopsWhenReleased) {
    auto stream = NetworkMonitor::pathUpdates();
    auto first = stream->next(std::chrono::seconds(10));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, Path::Status::unsatisfied);
    // Neither state is read in between, so wifi must replace the waiting wired path: next()
    // returns wifi and nothing is left for tryNext().
    setStateAndSettle(wired());
    setStateAndSettle(wifi());
    auto latest = stream->next(std::chrono::seconds(10));
    ASSERT_TRUE(latest);
    EXPECT_TRUE(latest->usesInterfaceType(network::InterfaceType::wifi));
    EXPECT_FALSE(stream->tryNext());

    // A vector names prohibited types, where a single type would be the required one. Wifi is the
    // current state, so ruling it out gives an unsatisfied path.
    auto wifiOnly = NetworkMonitor::pathUpdates(std::vector{network::InterfaceType::wifi});
    auto w = wifiOnly->next(std::chrono::seconds(10));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->status, Path::Status::unsatisfied);
    // One observer for each stream; both must be gone as soon as the streams are released, with no
    // waiting.
    EXPECT_EQ(source->observerCount(), 2u);
    stream.reset();
    wifiOnly.reset();
    EXPECT_EQ(source->observerCount(), 0u);
}

namespace {

// A subscriber that keeps its subscription and answers each path with `more`.
class TestSubscriber : public NetworkPathSubscriber {
public:
    // By default a path that arrives asks for no more, so each further path needs a request() of
    // its own.
    explicit TestSubscriber(Demand more = Demand::none()) : m_more(more) {}
    void receive(std::shared_ptr<NetworkPathSubscription> s) override {
        std::lock_guard lock(m_mutex);
        m_subscription = std::move(s);
    }
    Demand receive(const Path& path) override {
        std::lock_guard lock(m_mutex);
        m_paths.push_back(path);
        return m_more;
    }
    // Hands out a shared copy so that request() and cancel() are called without holding m_mutex,
    // which receive() takes as well.
    std::shared_ptr<NetworkPathSubscription> subscription() {
        std::lock_guard lock(m_mutex);
        return m_subscription;
    }
    void dropSubscription() {
        // Declared before the lock and therefore destroyed after it: the reference is dropped once
        // the mutex is free, so ending the subscription cannot deadlock with a path just being
        // received.
        std::shared_ptr<NetworkPathSubscription> s;
        std::lock_guard lock(m_mutex);
        s = std::move(m_subscription);
    }
    std::vector<Path> paths() {
        std::lock_guard lock(m_mutex);
        return m_paths;
    }

private:
    std::mutex m_mutex;
    Demand m_more;
    std::shared_ptr<NetworkPathSubscription> m_subscription;
    std::vector<Path> m_paths;
};

class NetworkPublisherTest : public FakeSourceTest {};

} // namespace

TEST(DemandTest, SaturatingArithmetic) {
    EXPECT_EQ(Demand::max(2) + Demand::max(3), Demand::max(5));
    // In plain size_t arithmetic SIZE_MAX + 1 wraps to 0, which would turn a huge demand into
    // none; the sum has to become unlimited.
    EXPECT_TRUE((Demand::max(SIZE_MAX) + Demand::max(1)).isUnlimited());
    EXPECT_TRUE((Demand::unlimited() + Demand::none()).isUnlimited());
    EXPECT_TRUE(Demand::unlimited().decremented().isUnlimited());
    // Taking one from zero must stay at zero instead of wrapping to a huge demand.
    EXPECT_TRUE(Demand::none().decremented().isNone());
    EXPECT_EQ(Demand::max(1).decremented(), Demand::none());
}

TEST_F(NetworkPublisherTest, OneValuePerDemandAndUpdatesInBetweenAreDropped) {
    NetworkMonitor::Publisher publisher;
    auto subscriber = std::make_shared<TestSubscriber>();
    publisher.receive(subscriber);
    ASSERT_TRUE(subscriber->subscription());
    EXPECT_EQ(source->observerCount(), 0u); // nothing runs before the first request
    subscriber->subscription()->request(Demand::max(1));
    ASSERT_TRUE(qmtest::waitUntil([&] { return subscriber->paths().size() == 1; }));
    EXPECT_EQ(subscriber->paths()[0].status, Path::Status::unsatisfied);

    setStateAndSettle(wired()); // no demand: dropped
    // The dropped wired path is not made up for. This request waits for the next change, so the
    // second path is wifi, and that uses up the demand before cellular comes.
    subscriber->subscription()->request(Demand::max(1));
    setStateAndSettle(wifi());
    ASSERT_EQ(subscriber->paths().size(), 2u);
    EXPECT_TRUE(subscriber->paths()[1].usesInterfaceType(network::InterfaceType::wifi));
    setStateAndSettle(cellular());
    EXPECT_EQ(subscriber->paths().size(), 2u);
}

// The demand of 1 returned from receive() replaces the one just spent, so a single request lets
// three paths through: unsatisfied at first, satisfied for wired, unsatisfied for offline.
TEST_F(NetworkPublisherTest, DemandReturnedByTheSubscriberCounts) {
    NetworkMonitor::Publisher publisher(network::InterfaceType::wiredEthernet);
    auto subscriber = std::make_shared<TestSubscriber>(Demand::max(1));
    publisher.receive(subscriber);
    subscriber->subscription()->request(Demand::max(1));
    ASSERT_TRUE(qmtest::waitUntil([&] { return subscriber->paths().size() == 1; }));
    setStateAndSettle(wired());
    setStateAndSettle(offline());
    ASSERT_EQ(subscriber->paths().size(), 3u);
    EXPECT_EQ(subscriber->paths()[1].status, Path::Status::satisfied);
    EXPECT_EQ(subscriber->paths()[2].status, Path::Status::unsatisfied);
}

TEST_F(NetworkPublisherTest, UnlimitedDemandGetsEveryUpdateFromOneMonitor) {
    NetworkMonitor::Publisher publisher;
    auto subscriber = std::make_shared<TestSubscriber>();
    publisher.receive(subscriber);
    subscriber->subscription()->request(Demand::unlimited());
    ASSERT_TRUE(qmtest::waitUntil([&] { return subscriber->paths().size() == 1; }));
    subscriber->subscription()->request(Demand::max(1)); // keeps the same monitor
    EXPECT_EQ(source->observerCount(), 1u);
    // The first path and these four states, each giving a different path, make five in all.
    for (const auto& s : {wired(), wifi(), cellular(), offline()}) setStateAndSettle(s);
    // A second monitor would have sent a second first path.
    EXPECT_EQ(subscriber->paths().size(), 5u);
}

TEST_F(NetworkPublisherTest, SubscribersOfOnePublisherAreIndependent) {
    NetworkMonitor::Publisher publisher;
    auto a = std::make_shared<TestSubscriber>(), b = std::make_shared<TestSubscriber>();
    publisher.receive(a);
    publisher.receive(b);
    a->subscription()->request(Demand::unlimited());
    b->subscription()->request(Demand::unlimited());
    ASSERT_TRUE(qmtest::waitUntil([&] { return a->paths().size() == 1 && b->paths().size() == 1; }));
    // Each subscription that has requested something runs a monitor of its own, even when both
    // come from the same publisher.
    EXPECT_EQ(source->observerCount(), 2u);
    setStateAndSettle(wired(), 2);
    EXPECT_EQ(a->paths().size(), 2u);
    EXPECT_EQ(b->paths().size(), 2u);

    // The observer must be gone when cancel() returns, as the count is read at once. From here on
    // a stays at two paths while b goes on to three.
    a->subscription()->cancel();
    EXPECT_EQ(source->observerCount(), 1u);
    setStateAndSettle(wifi());
    EXPECT_EQ(a->paths().size(), 2u);
    EXPECT_EQ(b->paths().size(), 3u);

    // An abandoned subscription stops its monitor too.
    b->dropSubscription();
    EXPECT_EQ(source->observerCount(), 0u);
}

TEST_F(NetworkPublisherTest, SinkAndPublisherAdapter) {
    NetworkMonitor::Publisher publisher;
    std::atomic<int> sunk{0}, adapted{0};
    {
        platform::Cancellable c1 = publisher.sink([&](const Path&) { ++sunk; });
        platform::Cancellable c2 = publisher.eraseToAnyPublisher()
                                       .filter([](const Path& p) { return p.status == Path::Status::satisfied; })
                                       .sink([&](const Path&) { ++adapted; });
        ASSERT_TRUE(qmtest::waitUntil([&] { return sunk == 1; }));
        setStateAndSettle(wired(), 2);
        // The plain sink gets the first path and the wired one. The filter lets through just
        // satisfied paths, so the adapted chain counts wired alone.
        EXPECT_EQ(sunk, 2);
        EXPECT_EQ(adapted, 1);
    }
    // Leaving the block destroyed both Cancellables, and this alone must end the two monitors.
    EXPECT_EQ(source->observerCount(), 0u);
}

// A plain TEST without the fake-source fixture, so currentNetworkStateSource() answers with the
// real state of the machine.
TEST(NetworkMonitorQueueTest, LabelAndSystemSource) {
    EXPECT_EQ(NetworkMonitor::monitorQueueLabel(), "app.quillmar.Quillmar.NetworkMonitor");
    // The system source answers on this machine: loopback at least.
    auto monitor = NetworkMonitor::create();
    bool sawLoopback = false;
    for (const auto& l : network::currentNetworkStateSource()->current().links)
        sawLoopback |= l.type == network::InterfaceType::loopback;
    EXPECT_TRUE(sawLoopback);
}
