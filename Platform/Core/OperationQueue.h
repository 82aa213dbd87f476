#pragma once
// Operations and a serial operation queue.
//
// An Operation runs once. A synchronous one does its work in main() and is finished when main()
// returns; an asynchronous one (isAsynchronous() true) starts its work in main() and calls
// finish() later, from any thread. The queue runs one operation at a time, first in first out,
// on a worker thread of its own, and starts the next one only when the previous one finished.
// Completion blocks run on the main thread. Finishing twice is harmless.

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class OperationQueue;

class Operation : public QObject {
    Q_OBJECT
public:
    Operation();
    ~Operation() override;

    bool isExecuting() const { return m_executing; }
    bool isFinished() const { return m_finished; }
    bool isCancelled() const { return m_cancelled; }
    virtual bool isAsynchronous() const { return false; }

    // Marks the operation cancelled; one that has not started yet finishes without running.
    virtual void cancel();
    // Runs on the main thread once the operation finished.
    void setCompletionBlock(std::function<void()> block);

    QString name() const { return m_name; }
    void setName(const QString& n) { m_name = n; }

    // Ends the operation: "executing" false, "finished" true, then the completion block.
    void finish();

signals:
    void executingChanged(bool executing);
    void finishedChanged(bool finished);

protected:
    virtual void main() = 0;

private:
    friend class OperationQueue;
    void start();

    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_started{false};
    std::mutex m_mutex;
    std::function<void()> m_completion;
    std::function<void()> m_queueDone; // set by the queue
    QString m_name;
};

// A synchronous operation that runs a block.
class BlockOperation : public Operation {
    Q_OBJECT
public:
    explicit BlockOperation(std::function<void()> block) : m_block(std::move(block)) {}

protected:
    void main() override {
        if (m_block) m_block();
    }

private:
    std::function<void()> m_block;
};

class OperationQueue {
public:
    explicit OperationQueue(QString name = {});
    ~OperationQueue(); // cancels what waits, waits for the running one
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(std::shared_ptr<Operation> op);
    std::shared_ptr<Operation> addOperation(std::function<void()> block);

    // The waiting and the running operations, in order.
    std::vector<std::shared_ptr<Operation>> operations() const;
    size_t operationCount() const;
    void cancelAllOperations();
    // Blocks until no operation waits or runs.
    void waitUntilAllOperationsAreFinished();
    // Always 1: operations run one at a time.
    int maxConcurrentOperationCount() const { return 1; }
    QString name() const { return m_name; }

private:
    void run();

    QString m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::shared_ptr<Operation>> m_waiting;
    std::shared_ptr<Operation> m_running;
    bool m_runningDone = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace platform
