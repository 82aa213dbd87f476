/*
 * Runs operations through a queue and checks their order, that only one runs at a time, their
 * state signals, the thread of the completion block and cancelling before the start. Where
 * operations must still be waiting, a first block spins on an atomic gate and holds the queue
 * until the test opens it. Results are read after the queue has drained.
 */
#include "Platform/Core/OperationQueue.h"
#include "testing/TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace platform;

namespace {
// Finishes from another thread some time after it started.
class AsyncOp : public Operation {
public:
    // The log, the mutex and the counters belong to the test and are held by reference, so they
    // must live until the operation's thread has finished with them.
    AsyncOp(std::vector<int>& log, std::mutex& m, int id, std::atomic<int>& running, std::atomic<int>& maxRunning)
        : m_log(log), m_m(m), m_id(id), m_running(running), m_max(maxRunning) {}
    // Returning from main() does not end this operation; finish() does. The queue has to wait for
    // that call before it starts the next one.
    bool isAsynchronous() const override { return true; }

protected:
    void main() override {
        const int now = ++m_running;
        int prev = m_max.load();
        // Raises the shared maximum without a lock. A failed exchange reloads prev, so the loop
        // ends once this count is stored or another thread has stored one at least as high.
        while (now > prev && !m_max.compare_exchange_weak(prev, now)) {}
        std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            {
                std::lock_guard l(m_m);
                m_log.push_back(m_id);
            }
            // The count drops before finish(), because finish() lets the queue start the next
            // operation, which could otherwise count 2 although nothing overlapped.
            --m_running;
            finish();
            finish(); // harmless
        }).detach();
    }

private:
    std::vector<int>& m_log;
    std::mutex& m_m;
    int m_id;
    std::atomic<int>& m_running;
    std::atomic<int>& m_max;
};
} // namespace

TEST(OperationQueueTest, RunsOneAtATimeInOrder) {
    std::vector<int> log;
    std::mutex m;
    std::atomic<int> running{0}, maxRunning{0};
    OperationQueue q("test");
    std::atomic<bool> gate{false};
    q.addOperation([&] { // holds the queue while the others are added and listed
        while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::vector<std::shared_ptr<Operation>> ops;
    for (int i = 0; i < 5; ++i) {
        auto op = std::make_shared<AsyncOp>(log, m, i, running, maxRunning);
        ops.push_back(op);
        q.addOperation(op);
    }
    const auto listed = q.operations(); // the running gate, then the five waiting ones in order
    ASSERT_EQ(listed.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(listed[size_t(i) + 1], ops[size_t(i)]);
    gate = true;
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4}));
    // Each main() returns at once while its thread sleeps, so a queue that went by the return of
    // main() would let this rise above 1.
    EXPECT_EQ(maxRunning.load(), 1);
    EXPECT_TRUE(q.operations().empty());
    for (auto& op : ops) {
        EXPECT_TRUE(op->isFinished());
        EXPECT_FALSE(op->isExecuting());
    }
}

TEST(OperationQueueTest, CompletionRunsOnTheMainThread) {
    OperationQueue q;
    QThread* ranOn = nullptr;
    QThread* completedOn = nullptr;
    auto op = std::make_shared<BlockOperation>([&] { ranOn = QThread::currentThread(); });
    op->setCompletionBlock([&] { completedOn = QThread::currentThread(); });
    std::vector<bool> executing, finished;
    // A functor connected without a context object runs in the thread that emits the signal, so
    // these vectors are filled off the main thread.
    QObject::connect(op.get(), &Operation::executingChanged, [&](bool v) { executing.push_back(v); });
    QObject::connect(op.get(), &Operation::finishedChanged, [&](bool v) { finished.push_back(v); });
    q.addOperation(op);
    q.waitUntilAllOperationsAreFinished();
    // A drained queue does not mean that the completion block has run, so the test waits for it
    // separately.
    ASSERT_TRUE(qmtest::waitUntil([&] { return completedOn != nullptr; }));
    EXPECT_NE(ranOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(completedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(executing, (std::vector<bool>{true, false}));
    EXPECT_EQ(finished, (std::vector<bool>{true}));
}

TEST(OperationQueueTest, CancelledOperationFinishesWithoutRunning) {
    OperationQueue q;
    std::atomic<bool> gate{false};
    std::atomic<int> ran{0};
    q.addOperation([&] {
        while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    auto second = q.addOperation([&] { ++ran; });
    // The gate still holds the queue, so the operation is cancelled while waiting. It must become
    // finished all the same, without its block having run.
    second->cancel();
    gate = true;
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_TRUE(second->isFinished());
}
