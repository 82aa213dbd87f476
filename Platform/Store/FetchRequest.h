#pragma once
// Fetch requests, sort descriptors and the change sets that saves announce.

#include "Platform/Store/Predicate.h"
#include "Platform/Store/Types.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace store {

struct SortDescriptor {
    QString keyPath;
    bool ascending = true;
    SortDescriptor() = default;
    SortDescriptor(QString k, bool asc = true) : keyPath(std::move(k)), ascending(asc) {}
};

struct FetchRequest {
    QString entityName;
    Predicate predicate;                 // default: every object
    QList<SortDescriptor> sortDescriptors; // ties are broken by insertion order
    int fetchLimit = 0;                  // 0: no limit
    int fetchOffset = 0;

    FetchRequest() = default;
    explicit FetchRequest(QString entity, Predicate p = {}, QList<SortDescriptor> sort = {})
        : entityName(std::move(entity)), predicate(std::move(p)), sortDescriptors(std::move(sort)) {}
    // Ties are broken by insertion order, in the direction of the last sort descriptor (so that
    // one index serves the whole order).
    bool tieBreakAscending() const { return sortDescriptors.isEmpty() || sortDescriptors.last().ascending; }
    template <typename T> static FetchRequest of(Predicate p = {}, QList<SortDescriptor> sort = {}) {
        return FetchRequest(T::entityName(), std::move(p), std::move(sort));
    }
};

// A persistent-history token: the store's identity and a transaction number. Tokens of one
// store grow with every save. Byte form: "QMHT", version 1, the store UUID, the number (big endian).
class HistoryToken {
public:
    HistoryToken() = default;
    HistoryToken(const QUuid& store, qint64 transaction) : m_store(store), m_transaction(transaction) {}
    bool isValid() const { return m_transaction > 0; }
    const QUuid& storeUUID() const { return m_store; }
    qint64 transactionNumber() const { return m_transaction; }
    QByteArray toBytes() const;
    static std::optional<HistoryToken> fromBytes(const QByteArray& bytes);
    QString logDescription() const;
    bool operator==(const HistoryToken& o) const = default;

private:
    QUuid m_store;
    qint64 m_transaction = 0;
};

enum class ChangeKind { Insert = 0, Update = 1, Delete = 2 };

struct HistoryChange {
    ObjectID objectID;
    ChangeKind kind = ChangeKind::Insert;
    QStringList updatedProperties; // updates: the changed attribute and relationship names
    QVariantMap tombstone;         // deletes: the preserved attributes (e.g. "recordID", "recordData")
};

struct HistoryTransaction {
    HistoryToken token;
    QDateTime timestamp;
    QString author;
    QString contextName;
    QList<HistoryChange> changes;
};

// What one save changed, announced to every context of the store after its commit.
struct ChangeSet {
    HistoryToken token;
    QString author;
    QList<ObjectID> inserted;
    QHash<ObjectID, QStringList> updated; // with the changed keys
    QList<ObjectID> deleted;
    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
    bool touches(const Entity* e) const;
};

} // namespace store

Q_DECLARE_METATYPE(store::ChangeSet)
Q_DECLARE_METATYPE(store::HistoryToken)
