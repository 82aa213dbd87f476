#pragma once
// Publish/subscribe in the small: publishers, subjects, published fields and the few operators
// the windows and kits need.
//
//  - PassthroughSubject<T>: emits only what is sent after a subscription starts.
//  - CurrentValueSubject<T>: emits its latest value to a new subscriber at once, then every send.
//  - Published<T>: a field whose publisher replays the current value and then emits every
//    assignment, even of an equal value.
//  - Publisher<T> operators: dropFirst, removeDuplicates, debounce (on the main thread),
//    receiveOnMain ("on the main run loop": always queued), map, filter; combineLatest.
//  - Subscriptions end when their Cancellable is destroyed or cancelled, or, for
//    sink(owner, ...), when the owner QObject is destroyed.
//
// Sending is thread-safe; handlers run on the sending thread unless an operator moves them.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace platform {

// The payload of subjects that only tell that something happened.
struct Void {
    bool operator==(const Void&) const = default;
};

class Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Cancellable(Cancellable&& o) noexcept : m_cancel(std::exchange(o.m_cancel, nullptr)) {}
    Cancellable& operator=(Cancellable&& o) noexcept {
        if (this != &o) {
            cancel();
            m_cancel = std::exchange(o.m_cancel, nullptr);
        }
        return *this;
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    ~Cancellable() { cancel(); }
    void cancel() {
        if (auto c = std::exchange(m_cancel, nullptr)) c();
    }
    bool isActive() const { return bool(m_cancel); }

private:
    std::function<void()> m_cancel;
};

// A set of subscriptions owned by one object; all end when it is destroyed.
class CancellableSet {
public:
    void insert(Cancellable c) { m_items.push_back(std::move(c)); }
    CancellableSet& operator<<(Cancellable c) {
        insert(std::move(c));
        return *this;
    }
    void cancelAll() { m_items.clear(); }
    size_t size() const { return m_items.size(); }

private:
    std::vector<Cancellable> m_items;
};

namespace detail {

// Runs `f` on the main thread's event loop, later (never inline).
inline void postToMain(std::function<void()> f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

template <typename T> class SubscriberList {
public:
    using Handler = std::function<void(const T&)>;
    struct Entry {
        Handler handler;
        std::atomic<bool> active{true};
    };

    static Cancellable add(const std::shared_ptr<SubscriberList>& self, Handler h) {
        auto entry = std::make_shared<Entry>();
        entry->handler = std::move(h);
        int id;
        {
            std::lock_guard lock(self->m_mutex);
            id = ++self->m_next;
            self->m_entries.emplace(id, entry);
        }
        std::weak_ptr<SubscriberList> weak = self;
        return Cancellable([weak, id, entry] {
            entry->active = false;
            if (auto s = weak.lock()) {
                std::lock_guard lock(s->m_mutex);
                s->m_entries.erase(id);
            }
        });
    }

    void publish(const T& value) {
        std::vector<std::shared_ptr<Entry>> copy;
        {
            std::lock_guard lock(m_mutex);
            copy.reserve(m_entries.size());
            for (auto& [id, e] : m_entries) copy.push_back(e);
        }
        for (auto& e : copy)
            if (e->active) e->handler(value);
    }

    size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

private:
    mutable std::mutex m_mutex;
    std::map<int, std::shared_ptr<Entry>> m_entries;
    int m_next = 0;
};

// Holds subscriptions made for an owner QObject until it is destroyed.
class OwnedSubscriptions : public QObject {
public:
    static void attach(QObject* owner, Cancellable c) {
        // Found by its C++ type: the class has no meta-object of its own, so findChild would
        // take any child of the owner for it.
        OwnedSubscriptions* holder = nullptr;
        for (QObject* child : owner->children())
            if ((holder = dynamic_cast<OwnedSubscriptions*>(child))) break;
        if (!holder) holder = new OwnedSubscriptions(owner);
        holder->m_set.insert(std::move(c));
    }

private:
    explicit OwnedSubscriptions(QObject* owner) : QObject(owner) {}
    CancellableSet m_set;
};

} // namespace detail

template <typename T> class Publisher {
public:
    using Handler = std::function<void(const T&)>;
    using SubscribeFn = std::function<Cancellable(Handler)>;

    Publisher() = default;
    explicit Publisher(SubscribeFn subscribe) : m_subscribe(std::move(subscribe)) {}

    // The subscription lasts as long as the returned Cancellable.
    [[nodiscard]] Cancellable sink(Handler h) const { return m_subscribe ? m_subscribe(std::move(h)) : Cancellable(); }

    // The subscription lasts as long as `owner`; the handler never runs after owner is gone.
    void sink(QObject* owner, Handler h) const {
        QPointer<QObject> guard(owner);
        detail::OwnedSubscriptions::attach(owner, sink([guard, h = std::move(h)](const T& v) {
                                                if (guard) h(v);
                                            }));
    }

    Publisher dropFirst(int count = 1) const {
        auto up = *this;
        return Publisher([up, count](Handler h) {
            auto seen = std::make_shared<std::atomic<int>>(0);
            return up.sink([seen, count, h](const T& v) {
                if (seen->fetch_add(1) >= count) h(v);
            });
        });
    }

    Publisher removeDuplicates(std::function<bool(const T&, const T&)> same = std::equal_to<T>()) const {
        auto up = *this;
        return Publisher([up, same](Handler h) {
            struct State {
                std::mutex m;
                std::optional<T> last;
            };
            auto st = std::make_shared<State>();
            return up.sink([st, same, h](const T& v) {
                {
                    std::lock_guard lock(st->m);
                    if (st->last && same(*st->last, v)) return;
                    st->last = v;
                }
                h(v);
            });
        });
    }

    Publisher filter(std::function<bool(const T&)> pred) const {
        auto up = *this;
        return Publisher([up, pred](Handler h) {
            return up.sink([pred, h](const T& v) {
                if (pred(v)) h(v);
            });
        });
    }

    template <typename F, typename U = std::decay_t<std::invoke_result_t<F, const T&>>> Publisher<U> map(F f) const {
        auto up = *this;
        return Publisher<U>([up, f](std::function<void(const U&)> h) {
            return up.sink([f, h](const T& v) { h(f(v)); });
        });
    }

    // "On the main run loop": every value is delivered later by the main thread's event loop.
    Publisher receiveOnMain() const {
        auto up = *this;
        return Publisher([up](Handler h) {
            auto alive = std::make_shared<std::atomic<bool>>(true);
            Cancellable inner = up.sink([alive, h](const T& v) {
                detail::postToMain([alive, h, v] {
                    if (*alive) h(v);
                });
            });
            auto holder = std::make_shared<Cancellable>(std::move(inner));
            return Cancellable([alive, holder] {
                *alive = false;
                holder->cancel();
            });
        });
    }

    // Emits the latest value once `interval` has passed without a new one, on the main thread.
    Publisher debounce(std::chrono::milliseconds interval) const {
        auto up = *this;
        return Publisher([up, interval](Handler h) {
            struct State {
                std::atomic<bool> alive{true};
                std::optional<T> pending;
                QTimer* timer = nullptr; // lives on the main thread
                unsigned generation = 0;
            };
            auto st = std::make_shared<State>();
            auto onMain = [st, h, interval](const T& v) {
                if (!st->alive) return;
                st->pending = v;
                if (!st->timer) {
                    st->timer = new QTimer;
                    st->timer->setSingleShot(true);
                    std::weak_ptr<State> weak = st;
                    QObject::connect(st->timer, &QTimer::timeout, st->timer, [weak, h] {
                        auto s = weak.lock();
                        if (!s || !s->alive || !s->pending) return;
                        T value = std::move(*s->pending);
                        s->pending.reset();
                        h(value);
                    });
                }
                st->timer->start(int(interval.count()));
            };
            Cancellable inner = up.sink([st, onMain](const T& v) {
                QCoreApplication* app = QCoreApplication::instance();
                if (app && QThread::currentThread() == app->thread()) onMain(v);
                else detail::postToMain([onMain, v] { onMain(v); });
            });
            auto holder = std::make_shared<Cancellable>(std::move(inner));
            return Cancellable([st, holder] {
                st->alive = false;
                holder->cancel();
                if (st->timer) {
                    QTimer* t = std::exchange(st->timer, nullptr);
                    t->stop();
                    t->deleteLater();
                }
            });
        });
    }

private:
    SubscribeFn m_subscribe;
};

template <typename T = Void> class PassthroughSubject {
public:
    PassthroughSubject() : m_list(std::make_shared<detail::SubscriberList<T>>()) {}
    PassthroughSubject(const PassthroughSubject&) = delete;
    PassthroughSubject& operator=(const PassthroughSubject&) = delete;

    void send(const T& v) const { m_list->publish(v); }
    void send() const
        requires std::is_same_v<T, Void>
    {
        m_list->publish(Void{});
    }

    Publisher<T> publisher() const {
        std::weak_ptr<detail::SubscriberList<T>> weak = m_list;
        return Publisher<T>([weak](typename Publisher<T>::Handler h) {
            auto list = weak.lock();
            return list ? detail::SubscriberList<T>::add(list, std::move(h)) : Cancellable();
        });
    }
    [[nodiscard]] Cancellable sink(typename Publisher<T>::Handler h) const { return publisher().sink(std::move(h)); }
    void sink(QObject* owner, typename Publisher<T>::Handler h) const { publisher().sink(owner, std::move(h)); }
    size_t subscriberCount() const { return m_list->count(); }

private:
    std::shared_ptr<detail::SubscriberList<T>> m_list;
};

template <typename T = Void> class CurrentValueSubject {
public:
    explicit CurrentValueSubject(T initial = T()) : m_state(std::make_shared<State>(std::move(initial))) {}
    CurrentValueSubject(const CurrentValueSubject&) = delete;
    CurrentValueSubject& operator=(const CurrentValueSubject&) = delete;

    T value() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->value;
    }
    void send(const T& v) const {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->value = v;
        }
        m_state->list->publish(v);
    }
    void send() const
        requires std::is_same_v<T, Void>
    {
        send(Void{});
    }

    Publisher<T> publisher() const {
        std::weak_ptr<State> weak = m_state;
        return Publisher<T>([weak](typename Publisher<T>::Handler h) {
            auto st = weak.lock();
            if (!st) return Cancellable();
            T current;
            {
                std::lock_guard lock(st->mutex);
                current = st->value;
            }
            auto c = detail::SubscriberList<T>::add(st->list, h);
            h(current);
            return c;
        });
    }
    [[nodiscard]] Cancellable sink(typename Publisher<T>::Handler h) const { return publisher().sink(std::move(h)); }
    void sink(QObject* owner, typename Publisher<T>::Handler h) const { publisher().sink(owner, std::move(h)); }

private:
    struct State {
        explicit State(T v) : value(std::move(v)) {}
        mutable std::mutex mutex;
        T value;
        std::shared_ptr<detail::SubscriberList<T>> list = std::make_shared<detail::SubscriberList<T>>();
    };
    std::shared_ptr<State> m_state;
};

// A published field: assignment announces the change (willChange, before the value is stored)
// and then emits the new value to every subscriber of publisher().
template <typename T> class Published {
public:
    explicit Published(T initial = T()) : m_subject(std::move(initial)) {}
    Published& operator=(const T& v) {
        set(v);
        return *this;
    }
    void set(const T& v) {
        m_willChange.send(v);
        m_subject.send(v);
    }
    T get() const { return m_subject.value(); }
    T operator()() const { return get(); }
    operator T() const { return get(); }

    Publisher<T> publisher() const { return m_subject.publisher(); }
    // Emits the value about to be stored, before it is stored.
    Publisher<T> willChange() const { return m_willChange.publisher(); }

private:
    CurrentValueSubject<T> m_subject;
    PassthroughSubject<T> m_willChange;
};

namespace detail {
template <typename... Ts> struct CombineState {
    std::mutex mutex;
    std::tuple<std::optional<Ts>...> values;
    bool complete() const {
        return std::apply([](const auto&... v) { return (v.has_value() && ...); }, values);
    }
    std::tuple<Ts...> snapshot() const {
        return std::apply([](const auto&... v) { return std::tuple<Ts...>(*v...); }, values);
    }
};
} // namespace detail

// Emits the latest value of each once all have emitted, and then on every emission of any.
template <typename A, typename B> Publisher<std::pair<A, B>> combineLatest(Publisher<A> a, Publisher<B> b) {
    return Publisher<std::pair<A, B>>([a, b](std::function<void(const std::pair<A, B>&)> h) {
        auto st = std::make_shared<detail::CombineState<A, B>>();
        auto fire = [st, h] {
            std::optional<std::pair<A, B>> out;
            {
                std::lock_guard lock(st->mutex);
                if (st->complete()) out = std::pair<A, B>(*std::get<0>(st->values), *std::get<1>(st->values));
            }
            if (out) h(*out);
        };
        auto ca = std::make_shared<Cancellable>(a.sink([st, fire](const A& v) {
            {
                std::lock_guard lock(st->mutex);
                std::get<0>(st->values) = v;
            }
            fire();
        }));
        auto cb = std::make_shared<Cancellable>(b.sink([st, fire](const B& v) {
            {
                std::lock_guard lock(st->mutex);
                std::get<1>(st->values) = v;
            }
            fire();
        }));
        return Cancellable([ca, cb] {
            ca->cancel();
            cb->cancel();
        });
    });
}

template <typename A, typename B, typename C>
Publisher<std::tuple<A, B, C>> combineLatest(Publisher<A> a, Publisher<B> b, Publisher<C> c) {
    return combineLatest(combineLatest(a, b), c).map([](const std::pair<std::pair<A, B>, C>& v) {
        return std::tuple<A, B, C>(v.first.first, v.first.second, v.second);
    });
}

} // namespace platform
