/*
 * Runs tasks one at a time on a worker thread that takes them from a shared deque. The deque, its
 * mutex and the stop flag live in a State object that the thread co-owns, so the loop can finish
 * after the queue object is gone. A set stop flag ends the loop before a waiting task is taken.
 */
#include "NetworkMonitorKit/DispatchQueue.h"

#include <pthread.h>

namespace network {

DispatchQueue::DispatchQueue(QString label) : m_label(std::move(label)), m_state(std::make_shared<State>()) {
    m_thread = std::thread(&DispatchQueue::run, m_state);
    m_threadId = m_thread.get_id();
    // Thread names are limited to 15 bytes; the end of the label is the telling part.
    const QByteArray name = m_label.toUtf8().right(15);
    pthread_setname_np(m_thread.native_handle(), name.constData());
}

DispatchQueue::~DispatchQueue() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
        m_state->tasks.clear();
    }
    m_state->cv.notify_all();
    // A thread cannot join itself, so a queue destroyed from its own task detaches; run() sees the
    // stop flag once that task returns.
    if (isCurrent()) m_thread.detach();
    else m_thread.join();
}

void DispatchQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->stop) return;
        m_state->tasks.push_back(std::move(task));
    }
    m_state->cv.notify_one();
}

size_t DispatchQueue::pendingCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->tasks.size();
}

void DispatchQueue::run(std::shared_ptr<State> state) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->cv.wait(lock, [&] { return state->stop || !state->tasks.empty(); });
            if (state->stop) return;
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        // Runs without the lock, so a task can call async() on its own queue.
        task();
        task = nullptr; // release what the task held before waiting again
    }
}

} // namespace network
