/*
 * Runs operations one at a time on a worker thread. run() takes the front operation, gives it a
 * callback and starts it; finish() reports the end, posts the completion block and calls that
 * callback, which lets the worker go on. The queue's m_mutex guards its list, the running
 * operation and the flags, and one condition variable serves both the worker and the callers that
 * wait.
 */
#include "Platform/Core/OperationQueue.h"

#include "Platform/Core/Publish.h"

namespace platform {

Operation::Operation() = default;
Operation::~Operation() = default;

void Operation::cancel() { m_cancelled = true; }

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(m_mutex);
    m_completion = std::move(block);
}

void Operation::start() {
    if (m_started.exchange(true)) return;
    if (m_cancelled) {
        finish();
        return;
    }
    m_executing = true;
    emit executingChanged(true);
    main();
    if (!isAsynchronous()) finish();
}

void Operation::finish() {
    if (m_finished.exchange(true)) return; // finishing twice is harmless
    if (m_executing.exchange(false)) emit executingChanged(false);
    emit finishedChanged(true);
    std::function<void()> completion, queueDone;
    {
        std::lock_guard lock(m_mutex);
        completion = std::move(m_completion);
        queueDone = std::move(m_queueDone);
    }
    if (completion) detail::postToMain(std::move(completion));
    // Last, because the worker may now drop its reference to the operation; no member is touched
    // after this.
    if (queueDone) queueDone();
}

OperationQueue::OperationQueue(QString name) : m_name(std::move(name)) { m_thread = std::thread([this] { run(); }); }

OperationQueue::~OperationQueue() {
    cancelAllOperations();
    {
        // An operation may have been added since cancelAllOperations() released the lock, so the
        // waiting ones are cancelled again together with setting m_stop.
        std::unique_lock lock(m_mutex);
        m_stop = true;
        // Waiting operations are finished unrun; the running one may finish asynchronously.
        for (auto& op : m_waiting) op->cancel();
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> op) {
    if (!op) return;
    {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(op));
    }
    m_cv.notify_all();
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> block) {
    auto op = std::make_shared<BlockOperation>(std::move(block));
    addOperation(op);
    return op;
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<Operation>> out;
    if (m_running) out.push_back(m_running);
    out.insert(out.end(), m_waiting.begin(), m_waiting.end());
    return out;
}

size_t OperationQueue::operationCount() const {
    std::lock_guard lock(m_mutex);
    return m_waiting.size() + (m_running ? 1 : 0);
}

// cancel() is virtual and runs under the queue's lock, so an override must not call the queue or
// finish the running operation directly.
void OperationQueue::cancelAllOperations() {
    std::lock_guard lock(m_mutex);
    for (auto& op : m_waiting) op->cancel();
    if (m_running) m_running->cancel();
}

// Must not be called from an operation of this queue, which would wait for itself.
void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_waiting.empty() && !m_running; });
}

void OperationQueue::run() {
    for (;;) {
        std::shared_ptr<Operation> op;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
            // m_stop ends the loop only once the list is empty, so cancelled operations still
            // finish and post their completion blocks.
            if (m_waiting.empty()) return; // stopping with nothing left
            op = m_waiting.front();
            // Taken off the list and made the running one under one lock, or a waiter could see an
            // empty queue too early.
            m_waiting.pop_front();
            m_running = op;
            m_runningDone = false;
        }
        {
            std::lock_guard lock(op->m_mutex);
            op->m_queueDone = [this] {
                {
                    std::lock_guard l(m_mutex);
                    m_runningDone = true;
                }
                m_cv.notify_all();
            };
        }
        // finish() is public and may have run before the callback was set. Checking after setting
        // it leaves no gap: either the callback is called or the flag is set here.
        if (op->isFinished()) {
            std::lock_guard lock(m_mutex);
            m_runningDone = true;
        } else {
            op->start();
        }
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_runningDone; });
            m_running.reset();
        }
        m_cv.notify_all();
    }
}

} // namespace platform
