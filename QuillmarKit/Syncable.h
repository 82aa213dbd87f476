#pragma once
// The sync bookkeeping that every stored entity carries: the cloud record's name and system
// fields, whether local changes still wait for an upload, and the time of the last local change.

#include "Platform/Store/ManagedObject.h"
#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/Types.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class Syncable : public store::ManagedObject {
public:
    // The cloud record's name (a canonical upper-case UUID); empty until a record is built.
    QString recordID() const;
    void setRecordID(const QString& id);
    // The archived system fields of the cloud record.
    QByteArray recordData() const;
    void setRecordData(const QByteArray& data);
    // False while the object has local changes that are not uploaded yet.
    bool synced() const;
    void setSynced(bool on);
    // Time of the last local change (invalid when none).
    QDateTime updateDate() const;
    void setUpdateDate(const QDateTime& date);

    // Marks a local change: updateDate = now, synced = false. Saves nothing.
    void markUnsynced();

    // Attribute and relationship names of this object that never travel to the cloud. None of
    // the entities keeps anything back.
    virtual QStringList notSyncableKeys() const { return {}; }

    // Clears recordID and recordData and sets synced to false on every object of one entity
    // in `context`, so that the next sync uploads everything under new record names. Saves
    // nothing. Returns the number of objects, or the fetch error.
    static store::Result<int> prepareToResync(const QString& entityName, store::Context& context);
    template <typename T> static store::Result<int> prepareToResync(store::Context& context) {
        return prepareToResync(T::entityName(), context);
    }

    // The names of the six stored entities, in the order in which maintenance walks them.
    static const QStringList& entityNames();
};

// Small typed readers shared by the entity classes.
namespace quillmarkit_detail {
QString stringValue(const store::ManagedObject& o, const char* key);
QByteArray bytesValue(const store::ManagedObject& o, const char* key);
QDateTime dateValue(const store::ManagedObject& o, const char* key);
qint64 integerValue(const store::ManagedObject& o, const char* key);
bool boolValue(const store::ManagedObject& o, const char* key);
// Null strings and byte arrays and invalid dates are stored as nil; empty ones stay empty.
QVariant optionalString(const QString& s);
QVariant optionalBytes(const QByteArray& b);
QVariant optionalDate(const QDateTime& d);
// The first object the request matches (null when none), or the fetch error.
store::Result<store::ManagedObject*> fetchFirst(store::Context& context, store::FetchRequest request);
} // namespace quillmarkit_detail
