/*
 * Converts store objects into cloud records and incoming records back into objects. On the way up,
 * record() reuses the system fields kept in the object or makes a new record, and both routes pass
 * through fillRecord(), which turns attributes into field values and to-one relationships into
 * references. On the way down, update() writes the fields into the attributes and then lets
 * solveRelations() find the referenced objects by record name. Both directions take their names
 * from syncableAttributes() and syncableRelationships(), so the fields read are the ones that are
 * sent.
 */
#include "QmCloudKit/RecordMapping.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUuid>

#include <sys/stat.h>

namespace recordmapping {

namespace {

const platform::Logger& log() {
    static const platform::Logger l("CloudManager");
    return l;
}

// The record name and the system fields already travel as the record itself, and `synced`
// describes the local copy, so none of the three becomes a field.
const QStringList kNeverSynced = {QStringLiteral("synced"), QStringLiteral("recordID"), QStringLiteral("recordData")};

// QUuid prints lower-case hex digits; toUpper() gives every new name the same upper-case form, 36
// characters with the hyphens.
QString newRecordName() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// The object's value as a field value; none when the kind cannot travel.
std::optional<ck::Value> fieldValue(const store::Attribute& attribute, const QVariant& v, AssetFiles* assets) {
    // An unset value is a null field, not nullopt, so fillRecord() still writes it: a cleared
    // title goes up as null, while nullopt would make fillRecord() skip the name.
    if (!v.isValid() || v.isNull()) return ck::Value();
    switch (attribute.type) {
    case store::AttributeType::Boolean: return ck::Value(v.toBool());
    case store::AttributeType::Integer16:
    case store::AttributeType::Integer32:
    case store::AttributeType::Integer64: return ck::Value(qint64(v.toLongLong()));
    case store::AttributeType::Double: return ck::Value(v.toDouble());
    case store::AttributeType::String: return ck::Value(v.toString());
    case store::AttributeType::UUID: return ck::Value(v.toString());
    case store::AttributeType::Date: return ck::Value(v.toDateTime());
    case store::AttributeType::Binary: {
        const QByteArray bytes = v.toByteArray();
        // When the file cannot be written, control falls through to the inline return below, so
        // the value still travels.
        if (attribute.allowsExternalStorage && assets)
            if (auto path = assets->write(bytes)) return ck::Value(ck::Asset(*path));
        return ck::Value(bytes);
    }
    }
    return std::nullopt;
}

// The field as the attribute's value; none when the field's kind does not fit the attribute.
std::optional<QVariant> attributeValue(const store::Attribute& attribute, const ck::Value& field) {
    // A null field gives an invalid QVariant, which update() stores to clear the attribute. That
    // differs from nullopt, on which update() leaves the attribute alone.
    if (field.isNull()) return QVariant();
    switch (attribute.type) {
    case store::AttributeType::Boolean:
        // Integers carry booleans here: 0 reads as false, and 1 or 2 as true.
        if (auto n = field.int64()) return QVariant(*n != 0);
        return std::nullopt;
    case store::AttributeType::Integer16:
    case store::AttributeType::Integer32:
    case store::AttributeType::Integer64:
        if (auto n = field.int64()) return QVariant(qint64(*n));
        return std::nullopt;
    case store::AttributeType::Double:
        if (auto n = field.number()) return QVariant(*n);
        return std::nullopt;
    case store::AttributeType::String:
    case store::AttributeType::UUID:
        if (auto s = field.string()) return QVariant(*s);
        return std::nullopt;
    case store::AttributeType::Date:
        if (auto d = field.date()) return QVariant(*d);
        return std::nullopt;
    case store::AttributeType::Binary:
        // Inline bytes are tried before an asset because fieldValue() may send the same attribute
        // either way.
        if (auto b = field.bytes()) return QVariant(*b);
        if (const ck::Asset* a = field.asset()) {
            QFile file(a->localPath());
            if (a->localPath().isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt; // keeps the old value
            return QVariant(file.readAll());
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The action comes from the delete rule of the other side. If deleting the referenced object
// cascades to this one, the record holding the reference is marked to go with its target;
// otherwise, or without an inverse, the reference has no action.
ck::ReferenceAction actionOf(const store::Relationship& r) {
    return r.inverse && r.inverse->deleteRule == store::DeleteRule::Cascade ? ck::ReferenceAction::DeleteSelf
                                                                            : ck::ReferenceAction::None;
}

} // namespace

// ---- asset files

AssetFiles::AssetFiles() = default;
// Destruction deletes the files, so the instance must live until the upload has read them.
AssetFiles::~AssetFiles() { remove(); }

QString AssetFiles::folder() { return platform::paths::privateTempDir() + QStringLiteral("/cloud-assets"); }

// The path is recorded after the commit, so a failed write leaves nothing for remove() to do. The
// mutex guards just the list: each call writes to its own UUID name, so the file work needs no
// lock.
std::optional<QString> AssetFiles::write(const QByteArray& bytes) {
    const QString dir = folder();
    // mkpath() also succeeds for a folder that already exists, which is why the mode is set
    // afterwards on each call and not just at creation.
    if (!QDir().mkpath(dir)) return std::nullopt;
    ::chmod(QFile::encodeName(dir).constData(), S_IRWXU);
    const QString path = dir + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return std::nullopt;
    ::fchmod(file.handle(), S_IRUSR | S_IWUSR);
    // The file's mode was narrowed on the open handle before the first byte goes in. A short write
    // or a failed commit leaves no file at `path`, since QSaveFile writes to a temporary file and
    // renames it on commit.
    if (file.write(bytes) != bytes.size() || !file.commit()) return std::nullopt;
    std::lock_guard lock(m_mutex);
    m_paths << path;
    return path;
}

// Returns a copy made under the lock, so a caller can walk it while another thread adds files.
QStringList AssetFiles::paths() const {
    std::lock_guard lock(m_mutex);
    return m_paths;
}

// Clearing the list makes a repeated call harmless, as when the destructor runs after an explicit
// remove().
void AssetFiles::remove() {
    std::lock_guard lock(m_mutex);
    for (const QString& p : m_paths) QFile::remove(p);
    m_paths.clear();
}

// The folder is shared by all instances, so this also deletes files that a living AssetFiles still
// lists. It has to run before uploads begin.
void AssetFiles::removeLeftovers() {
    QDir dir(folder());
    if (!dir.exists()) return;
    // Only plain files of our own folder; links are removed as links, never followed.
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        QFile::remove(f.absoluteFilePath());
}

// ---- names

QStringList syncableAttributes(const Syncable& object) {
    QStringList names = object.entity().attributeNames();
    const QStringList notSynced = kNeverSynced + object.notSyncableKeys();
    // remove_if() moves the kept names forward and erase() cuts the tail: text, synced, title
    // becomes text, title, in the entity's order.
    names.erase(std::remove_if(names.begin(), names.end(), [&](const QString& n) { return notSynced.contains(n); }), names.end());
    return names;
}

// To-many relationships are left out; where one has a to-one inverse, the link travels as that
// side's reference.
QStringList syncableRelationships(const Syncable& object) {
    QStringList out;
    const QStringList notSynced = object.notSyncableKeys();
    for (const store::Relationship& r : object.entity().relationships())
        if (!r.isToMany && !notSynced.contains(r.name)) out << r.name;
    return out;
}

// ---- object to record

void fillRecord(Syncable& object, ck::Record& record, bool includeRelations, AssetFiles* assets) {
    const store::Entity& entity = object.entity();
    for (const QString& name : syncableAttributes(object)) {
        const store::Attribute* attribute = entity.attribute(name);
        if (!attribute) continue;
        if (auto v = fieldValue(*attribute, object.value(name), assets)) record.set(name, *v);
    }
    // The records built below for related objects pass false here. That stops the recursion, which
    // would not end for two objects that point at each other, such as an item and its data.
    if (!includeRelations) return;
    for (const QString& name : syncableRelationships(object)) {
        const store::Relationship* relationship = entity.relationship(name);
        // A dynamic_cast of null is null, so an empty relationship and a related object that is
        // not a Syncable both end as a null field.
        auto* related = dynamic_cast<Syncable*>(object.toOne(name));
        if (!relationship || !related) {
            record.set(name, ck::Value());
            continue;
        }
        // The related object owns a record name from now on, so that its own upload and this
        // reference agree.
        std::optional<ck::Record> target = storedRecord(*related, false, nullptr);
        // Just the target's record ID is needed for the reference; passing no `assets` keeps its
        // binary values from being written to files.
        if (!target) {
            // The related object's existing name is handed on, so one whose system fields cannot
            // be read keeps it; with an empty name newRecord() makes one up.
            target = newRecord(*related, record.recordID().zoneID, false, nullptr, related->recordID());
            storeSystemFields(*related, *target);
        }
        log().debug("Fetch relation object record: %{public}s with %{public}s", name, target->recordID().recordName);
        record.set(name, ck::Value(ck::Reference(target->recordID(), actionOf(*relationship))));
    }
}

std::optional<ck::Record> storedRecord(Syncable& object, bool includeRelations, AssetFiles* assets) {
    const QByteArray data = object.recordData();
    if (data.isEmpty()) return std::nullopt;
    std::optional<ck::Record> record = ck::Record::fromSystemFields(data);
    if (!record) {
        log().error("getRecord error: %{public}s", QStringLiteral("the stored system fields cannot be read"));
        return std::nullopt;
    }
    // recordData keeps the system fields, so the object's current values have to be filled in on
    // every call.
    fillRecord(object, *record, includeRelations, assets);
    return record;
}

// The object itself does not learn the name. Unless the caller stores the system fields, a second
// call with an empty `recordName` makes a different record.
ck::Record newRecord(Syncable& object, const ck::ZoneID& zoneID, bool includeRelations, AssetFiles* assets, const QString& recordName) {
    ck::Record record(object.entity().name(), ck::RecordID(recordName.isEmpty() ? newRecordName() : recordName, zoneID));
    fillRecord(object, record, includeRelations, assets);
    return record;
}

void storeSystemFields(Syncable& object, const ck::Record& record) {
    object.setRecordID(record.recordID().recordName);
    object.setRecordData(record.encodeSystemFields());
}

ck::Record record(Syncable& object, const ck::ZoneID& zoneID, bool includeRelations, AssetFiles* assets) {
    if (auto stored = storedRecord(object, includeRelations, assets)) return *stored;
    // A record name the object already has stays its name: its server record is the same one.
    ck::Record made = newRecord(object, zoneID, includeRelations, assets, object.recordID());
    // Stored before any upload, so that calling again after a failed upload yields the same record
    // ID.
    storeSystemFields(object, made);
    return made;
}

// ---- record to object

bool solveRelations(Syncable& object, const ck::Record& record) {
    bool all = true;
    const store::Entity& entity = object.entity();
    for (const QString& name : syncableRelationships(object)) {
        const store::Relationship* relationship = entity.relationship(name);
        const ck::Value field = record.object(name);
        const ck::Reference* reference = field.reference();
        if (!relationship || relationship->destinationName.isEmpty()) {
            log().debug("No relation in managed object found");
            continue;
        }
        // A null field unlinks the relationship, while a field of some other kind leaves the
        // present link as it is.
        if (!reference) {
            // The record's object has none (an item taken out of its list, for one): neither
            // has this one.
            if (field.isNull() && object.toOne(name)) object.setToOne(name, nullptr);
            continue;
        }
        log().debug("Update from record, solving relation key: %{public}s with value: %{public}s", name,
                    reference->recordID.recordName);
        store::Context* context = object.managedObjectContext();
        Syncable* target = context ? fetchObject(*context, relationship->destinationName, reference->recordID.recordName) : nullptr;
        if (!target) {
            log().error("No relation object found");
            // The loop goes on, so one missing target does not hold back the other links. The
            // caller can pass the same record to solveRelations() again later.
            all = false;
            continue;
        }
        object.setToOne(name, target);
    }
    return all;
}

bool update(Syncable& object, const ck::Record& record) {
    object.setRecordID(record.recordID().recordName);
    const store::Entity& entity = object.entity();
    for (const QString& name : syncableAttributes(object)) {
        const store::Attribute* attribute = entity.attribute(name);
        if (!attribute) continue;
        const ck::Value field = record.object(name);
        // A required value the record does not carry (a record of an older version) keeps
        // what the object has; an optional one is cleared.
        if (field.isNull() && !attribute->isOptional) continue;
        const std::optional<QVariant> v = attributeValue(*attribute, field);
        if (!v) continue; // a value of another kind, or an asset that cannot be read
        object.setValue(name, *v);
    }
    const bool linked = solveRelations(object, record);
    // System fields are stored even when a link is missing, since then just the links remain to be
    // solved. An entity without a recordData attribute gets the name alone, set at the top.
    if (entity.attribute(QStringLiteral("recordData"))) storeSystemFields(object, record);
    return linked;
}

// ---- lookups

Syncable* fetchObject(store::Context& context, const QString& entityName, const QString& key, const QVariant& value) {
    store::FetchRequest request(entityName, store::Predicate::compare(key, store::Comparison::Equal, value));
    // No sort order is requested, so if several objects match, which of them is returned is not
    // fixed.
    request.fetchLimit = 1;
    auto found = context.fetch(request);
    if (!found.ok() || found.value().isEmpty()) return nullptr;
    return dynamic_cast<Syncable*>(found.value().front());
}

Syncable* fetchObject(store::Context& context, const QString& entityName, const QString& recordName) {
    // Without this check an empty name could match an object that has not been given a record name
    // yet.
    if (recordName.isEmpty()) return nullptr;
    return fetchObject(context, entityName, QStringLiteral("recordID"), QVariant(recordName));
}

} // namespace recordmapping
