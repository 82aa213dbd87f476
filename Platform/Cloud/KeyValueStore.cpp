/*
 * Keeps the values in memory and exchanges them with the service in the background. setObject()
 * changes the local map and notes the change as pending; synchronize() queues runSync(), which
 * sends the pending changes, fetches the whole set and merges it in. One mutex guards both maps
 * and is not held during requests, so reads and writes go on while a sync runs.
 */
#include "Platform/Cloud/KeyValueStore.h"

#include "Platform/Core/Logger.h"

#include <QPointer>

namespace ck {

namespace {
const platform::Logger& log() {
    static const platform::Logger l("Cloud");
    return l;
}
} // namespace

KeyValueStore::KeyValueStore(std::shared_ptr<Container> container, QObject* parent)
    : QObject(parent), m_container(std::move(container)), m_queue(std::make_unique<OperationQueue>("ck.keyvalue")) {}

// The queue goes first, because its operations use this object's mutex and maps.
KeyValueStore::~KeyValueStore() { m_queue.reset(); }

KeyValueStore& KeyValueStore::defaultStore() {
    // The store belongs to the thread that makes the first call, and didChangeExternally() is
    // delivered there.
    static KeyValueStore* store = new KeyValueStore(Container::defaultContainer()); // lives as long as the process
    return *store;
}

std::optional<QJsonValue> KeyValueStore::object(const QString& key) const {
    std::lock_guard l(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end() || it->second.isNull() || it->second.isUndefined()) return std::nullopt;
    return it->second;
}

qint64 KeyValueStore::longLong(const QString& key) const {
    auto v = object(key);
    if (!v) return 0;
    // Numbers are held as doubles, so integers are exact up to 2^53 either way.
    if (v->isDouble()) return qint64(v->toDouble());
    if (v->isString()) return v->toString().toLongLong();
    if (v->isBool()) return v->toBool() ? 1 : 0;
    return 0;
}

void KeyValueStore::setObject(const QString& key, const QJsonValue& value) {
    std::lock_guard l(m_mutex);
    if (value.isNull() || value.isUndefined()) m_values.erase(key);
    else m_values[key] = value;
    // A removal stays here as a null value although the key has left m_values; otherwise the
    // server would not hear of it.
    m_pending[key] = value;
}

void KeyValueStore::synchronize() {
    m_queue->addOperation([this] { runSync(); });
}

void KeyValueStore::waitForSynchronization() { m_queue->waitUntilAllOperationsAreFinished(); }

void KeyValueStore::runSync() {
    Service& service = *m_container->service();
    const QString container = m_container->containerIdentifier();
    std::map<QString, QJsonValue> pending;
    {
        std::lock_guard l(m_mutex);
        pending.swap(m_pending);
    }
    if (!pending.empty()) {
        const auto r = service.setValues(container, pending);
        if (r.error) {
            log().error("Key-value store sync failed: %{public}@", r.error->logDescription());
            std::lock_guard l(m_mutex);
            // emplace() leaves existing keys alone: if 1 failed to send and 2 was set meanwhile, 2
            // stays.
            for (auto& [k, v] : pending) m_pending.emplace(k, v); // newer sets win
            return;
        }
    }
    const auto got = service.getValues(container);
    if (got.error) {
        log().error("Key-value store fetch failed: %{public}@", got.error->logDescription());
        return;
    }
    QStringList changed;
    {
        std::lock_guard l(m_mutex);
        for (const auto& [k, v] : got.values) {
            if (m_pending.count(k)) continue; // set here meanwhile
            auto it = m_values.find(k);
            if (it == m_values.end() || it->second != v) {
                m_values[k] = v;
                changed << k;
            }
        }
        for (auto it = m_values.begin(); it != m_values.end();) {
            // Gone from the server means removed elsewhere, unless the key was set here meanwhile
            // or sent in this very sync.
            if (!got.values.count(it->first) && !m_pending.count(it->first) && !pending.count(it->first)) {
                changed << it->first;
                it = m_values.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!changed.isEmpty()) {
        QPointer<KeyValueStore> self(this);
        // Queued to the store's own thread, with m_mutex released, so a slot may call object() or
        // setObject().
        QMetaObject::invokeMethod(this, [self, changed] {
            if (self) emit self->didChangeExternally(changed);
        }, Qt::QueuedConnection);
    }
}

} // namespace ck
