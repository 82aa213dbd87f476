#pragma once
// Every synced object is one cloud record: the record type is the entity name, the record name
// the object's recordID, one field per synced attribute and per to-one relationship (as a
// reference). The record's system fields are kept in the object's recordData, so that the next
// upload changes the same server record.
//
//   ck::Record r = recordmapping::record(item, zoneID, true, assets);   // to upload
//   recordmapping::storeSystemFields(item, savedRecord);                 // after the upload
//   bool linked = recordmapping::update(item, incomingRecord);          // a pulled record
//
// Run everything on the queue of the object's context.

#include "Platform/Cloud/Values.h"
#include "QuillmarKit/Syncable.h"

#include "Platform/Store/Model.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace recordmapping {

// The files that hold the binary values sent as assets. They live in a private folder (0700,
// each file 0600) and are removed when the operation that uploads them is done (remove()), and
// any left over from an earlier run at start (removeLeftovers()).
class AssetFiles {
public:
    AssetFiles();
    ~AssetFiles();
    AssetFiles(const AssetFiles&) = delete;
    AssetFiles& operator=(const AssetFiles&) = delete;
    // A new file holding `bytes`; none when it cannot be written.
    std::optional<QString> write(const QByteArray& bytes);
    QStringList paths() const;
    void remove();
    // The folder the files go to.
    static QString folder();
    static void removeLeftovers();

private:
    mutable std::mutex m_mutex;
    QStringList m_paths;
};

// The attribute and relationship names that travel: every attribute but synced, recordID,
// recordData and the object's notSyncableKeys; every to-one relationship not among them.
QStringList syncableAttributes(const Syncable& object);
QStringList syncableRelationships(const Syncable& object);

// The record as last stored in recordData, filled with the current values; none when there is
// no stored record or it cannot be read.
std::optional<ck::Record> storedRecord(Syncable& object, bool includeRelations, AssetFiles* assets);
// A new record for the object in the zone. `recordName` defaults to a new name.
ck::Record newRecord(Syncable& object, const ck::ZoneID& zoneID, bool includeRelations, AssetFiles* assets,
                     const QString& recordName = {});
// Writes the object's current values into the record. Binary values of attributes that allow
// external storage go as assets when `assets` is given and the file can be written, inline
// otherwise.
void fillRecord(Syncable& object, ck::Record& record, bool includeRelations, AssetFiles* assets);
// Keeps the record's name and system fields in the object; nothing else changes.
void storeSystemFields(Syncable& object, const ck::Record& record);
// The record to upload: the stored one, else a new one whose system fields are stored in the
// object at once. An object whose stored fields cannot be read keeps its record name, so no
// second server record is made for it.
ck::Record record(Syncable& object, const ck::ZoneID& zoneID, bool includeRelations, AssetFiles* assets = nullptr);
// Writes an incoming record into the object: record name, synced attributes (a missing field
// clears an optional attribute; a value of another kind than the attribute's is skipped), relations and
// system fields. A required attribute the record lacks keeps its value. True when every to-one
// relation the record names could be linked. `synced` is the caller's.
bool update(Syncable& object, const ck::Record& record);
// Links the object's to-one relationships to the objects the record references; false when one
// of them is not in the store (yet).
bool solveRelations(Syncable& object, const ck::Record& record);

// The object of the entity whose recordID is the name; null when none (or the fetch fails).
Syncable* fetchObject(store::Context& context, const QString& entityName, const QString& recordName);
// The object of the entity whose attribute `key` equals `value` (a string or an integer).
Syncable* fetchObject(store::Context& context, const QString& entityName, const QString& key, const QVariant& value);

} // namespace recordmapping
