#pragma once
// A serial queue of tasks on a thread of its own, in the place of a dispatch queue: tasks run
// one after another, in the order they were added.

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace network {

class DispatchQueue {
public:
    explicit DispatchQueue(QString label);
    // Waits for the running task and drops the waiting ones. Released from one of its own tasks,
    // the thread finishes that task and ends by itself.
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    static std::shared_ptr<DispatchQueue> create(const QString& label) { return std::make_shared<DispatchQueue>(label); }

    void async(std::function<void()> task);
    const QString& label() const { return m_label; }
    // Tasks added and not yet started.
    size_t pendingCount() const;
    bool isCurrent() const { return std::this_thread::get_id() == m_threadId; }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::function<void()>> tasks;
        bool stop = false;
    };
    static void run(std::shared_ptr<State> state);

    QString m_label;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    std::thread::id m_threadId;
};

using DispatchQueuePtr = std::shared_ptr<DispatchQueue>;

} // namespace network
