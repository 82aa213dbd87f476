/*
 * Checks the publishers in Publish.h: what a new subscriber receives, when a subscription ends,
 * and what each operator lets through. Most tests record values in a vector or counter captured by
 * reference, send a short sequence and compare the record. The handle returned by sink has to stay
 * in a variable, because destroying it ends the subscription. The debounce and receiveOnMain tests
 * also depend on the Qt event loop, which runs only while they call processEvents or waitUntil.
 */
#include "Platform/Core/Publish.h"
#include "testing/TestSupport.h"

#include <QThread>
#include <gtest/gtest.h>

#include <thread>

using namespace platform;

TEST(Publish, PublishedReplaysCurrentValueAndEmitsEveryAssignment) {
    Published<int> field(1);
    std::vector<int> got;
    // Subscribing already delivers the stored 1, so the record starts with it before the first
    // assignment.
    auto c = field.publisher().sink([&](const int& v) { got.push_back(v); });
    field = 2;
    field = 2; // equal values are emitted too
    EXPECT_EQ(got, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(field.get(), 2);
}

TEST(Publish, WillChangeArrivesBeforeTheValueIsStored) {
    Published<int> field(1);
    // Neither the old value nor the new one, so a callback that never ran cannot pass for one that
    // saw 1.
    int seenStored = -1;
    auto c = field.willChange().sink([&](const int&) { seenStored = field.get(); });
    field = 5;
    EXPECT_EQ(seenStored, 1);
}

TEST(Publish, PassthroughHasNoReplayCurrentValueSubjectHas) {
    PassthroughSubject<int> plain;
    CurrentValueSubject<> current;
    // Sent before anyone subscribes, so this value is lost; plainCount has to stay 0 after the
    // sink below.
    plain.send(1);
    int plainCount = 0, currentCount = 0;
    auto a = plain.sink([&](const int&) { ++plainCount; });
    auto b = current.sink([&](const Void&) { ++currentCount; });
    EXPECT_EQ(plainCount, 0);
    EXPECT_EQ(currentCount, 1); // the current value, at once
    plain.send(2);
    current.send();
    EXPECT_EQ(plainCount, 1);
    EXPECT_EQ(currentCount, 2);
}

TEST(Publish, CancellingEndsTheSubscription) {
    PassthroughSubject<int> s;
    int n = 0;
    {
        // The handle lives only in this inner block. Its destructor cancels, so the send after the
        // block reaches nobody.
        auto c = s.sink([&](const int&) { ++n; });
        s.send(1);
    }
    s.send(2);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(s.subscriberCount(), 0u);
}

TEST(Publish, OwnerBoundSubscriptionEndsWithOwner) {
    PassthroughSubject<int> s;
    int n = 0;
    auto* owner = new QObject;
    // No handle is kept here; the subscription lasts as long as the owner object.
    s.sink(owner, [&](const int&) { ++n; });
    s.send(1);
    delete owner;
    s.send(2);
    EXPECT_EQ(n, 1);
}

TEST(Publish, OwnerWithOtherChildrenKeepsThemIntact) {
    PassthroughSubject<int> s;
    QObject owner;
    auto* child = new QTimer(&owner); // an unrelated child that must not be taken for the holder
    child->setObjectName("child");
    int a = 0, b = 0;
    s.sink(&owner, [&](const int&) { ++a; });
    s.sink(&owner, [&](const int&) { ++b; });
    s.send(1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(owner.children().size(), 2); // the timer and one holder
    EXPECT_EQ(child->objectName(), "child");
}

TEST(Publish, SubscriberCancelledDuringSendIsNotCalled) {
    PassthroughSubject<int> s;
    // Declared before the first sink so that its lambda can capture it. The expected 0 also relies
    // on the first subscriber being called before the second.
    Cancellable second;
    int secondCalls = 0;
    auto first = s.sink([&](const int&) { second.cancel(); });
    second = s.sink([&](const int&) { ++secondCalls; });
    s.send(1);
    EXPECT_EQ(secondCalls, 0);
}

TEST(Publish, DropFirstAndRemoveDuplicates) {
    Published<int> field(0);
    std::vector<int> dropped, unique;
    auto a = field.publisher().dropFirst().sink([&](const int& v) { dropped.push_back(v); });
    auto b = field.publisher().removeDuplicates().sink([&](const int& v) { unique.push_back(v); });
    // dropFirst swallows the replayed 0, so all five assignments arrive. removeDuplicates passes
    // the replayed 0, skips the assigned 0 and the second 1, and keeps the last 1 because it only
    // compares neighbours.
    for (int v : {0, 1, 1, 2, 1}) field = v;
    EXPECT_EQ(dropped, (std::vector<int>{0, 1, 1, 2, 1}));
    EXPECT_EQ(unique, (std::vector<int>{0, 1, 2, 1}));
}

TEST(Publish, CombineLatestWaitsForAllThenFollowsEach) {
    PassthroughSubject<int> a;
    Published<QString> b("x");
    std::vector<std::pair<int, QString>> got;
    auto c = combineLatest(a.publisher(), b.publisher()).sink([&](const auto& v) { got.push_back(v); });
    // The publisher of b has replayed "x", but a has sent nothing yet, so there is no pair to
    // emit.
    EXPECT_TRUE(got.empty());
    a.send(1);
    b = "y";
    a.send(2);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::make_pair(1, QString("x")));
    EXPECT_EQ(got[1], std::make_pair(1, QString("y")));
    EXPECT_EQ(got[2], std::make_pair(2, QString("y")));
}

TEST(Publish, DebounceCoalescesOnTheMainThread) {
    PassthroughSubject<int> s;
    std::vector<int> got;
    std::vector<QThread*> threads;
    auto c = s.publisher().debounce(std::chrono::milliseconds(60)).sink([&](const int& v) {
        got.push_back(v);
        threads.push_back(QThread::currentThread());
    });
    s.send(1);
    s.send(2);
    // The last value of the burst comes from another thread, yet it must replace 1 and 2 and be
    // delivered on the main thread.
    std::thread worker([&] { s.send(3); });
    worker.join();
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(qmtest::waitUntil([&] { return !got.empty(); }));
    QCoreApplication::processEvents();
    // Waits twice the 60 ms interval, so that a wrongly delivered second value would show up in
    // the comparison.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(120));
    EXPECT_EQ(got, (std::vector<int>{3}));
    EXPECT_EQ(threads[0], QCoreApplication::instance()->thread());

    s.send(4); // a later burst is delivered again
    ASSERT_TRUE(qmtest::waitUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got[1], 4);
}

TEST(Publish, ReceiveOnMainIsAlwaysLaterAndOnTheMainThread) {
    PassthroughSubject<int> s;
    std::vector<int> got;
    QThread* where = nullptr;
    auto c = s.publisher().receiveOnMain().sink([&](const int& v) {
        got.push_back(v);
        where = QThread::currentThread();
    });
    s.send(1);
    EXPECT_TRUE(got.empty()); // not inline, even on the main thread
    // The 1 is still waiting for the event loop when the worker sends 2; the order of sending must
    // survive.
    std::thread worker([&] { s.send(2); });
    worker.join();
    ASSERT_TRUE(qmtest::waitUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    EXPECT_EQ(where, QCoreApplication::instance()->thread());
}

TEST(Publish, ReceiveOnMainDropsValuesAfterCancel) {
    PassthroughSubject<int> s;
    int n = 0;
    auto c = s.publisher().receiveOnMain().sink([&](const int&) { ++n; });
    // The value is already on its way when the subscription is cancelled; running the event loop
    // afterwards must not deliver it.
    s.send(1);
    c.cancel();
    QCoreApplication::processEvents();
    EXPECT_EQ(n, 0);
}

TEST(Publish, MapAndFilter) {
    PassthroughSubject<int> s;
    std::vector<QString> got;
    // The filter sees 1 to 4 and passes 2 and 4, which the map turns into "20" and "40".
    auto c = s.publisher().filter([](const int& v) { return v % 2 == 0; }).map([](const int& v) {
        return QString::number(v * 10);
    }).sink([&](const QString& v) { got.push_back(v); });
    for (int i = 1; i <= 4; ++i) s.send(i);
    EXPECT_EQ(got, (std::vector<QString>{"20", "40"}));
}
