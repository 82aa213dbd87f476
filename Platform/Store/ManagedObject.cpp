/*
 * Keeps the values, relationship links and change flags of one stored object and fills them from
 * the store on first use. Reads and writes go through ensureLoaded(), which asks the context for
 * the row if the object is still a fault; large attributes follow later through ensureAttribute().
 * Writes compare with the current value, set a flag per slot and report to the context, whose
 * save() turns the flags into SQL. To-one links are kept here as ObjectIDs, while to-many lists
 * are worked out by the context from the to-one links on the other side.
 */
#include "Platform/Store/ManagedObject.h"

#include "Platform/Core/Logger.h"
#include "Platform/Store/Database.h"
#include "Platform/Store/ManagedObjectContext.h"

namespace store {

namespace {
const platform::Logger& log() {
    static const platform::Logger l(QStringLiteral("ManagedObject"));
    return l;
}
// The index is the distance from the first element, so r must point into e's own relationship
// list; a copy of the Relationship would give a meaningless number.
int relIndex(const Entity& e, const Relationship* r) { return int(r - &e.relationships().front()); }
} // namespace

ManagedObject::~ManagedObject() = default;

// Gives the position used in m_changed. With three attributes, the second attribute is slot 1 and
// the second relationship is slot 3 + 1 = 4.
int ManagedObject::slotOf(const QString& key) const {
    if (const Attribute* a = m_entity->attribute(key)) return int(a - &m_entity->attributes().front());
    if (const Relationship* r = m_entity->relationship(key)) return int(m_entity->attributes().size()) + relIndex(*m_entity, r);
    return -1;
}

// Const because reading may trigger it; the value slots are mutable for that reason. Slots are
// rebuilt before the loaded test, so that later indexing is within range even when no row gets
// read.
void ManagedObject::ensureLoaded() const {
    if (m_values.size() != m_entity->attributes().size()) {
        // A fault that let go of its slots.
        m_values.assign(m_entity->attributes().size(), QVariant());
        m_deferred.assign(m_entity->attributes().size(), false);
        m_related.assign(m_entity->relationships().size(), ObjectID());
    }
    if (m_loaded) return;
    // With no row to ask for, the object counts as loaded and its empty slots read as nil.
    if (m_state == State::Gone || !m_context) {
        m_loaded = true;
        return;
    }
    m_context->loadRow(const_cast<ManagedObject*>(this));
}

// Does nothing unless the slot is still marked deferred. Call it after ensureLoaded(), since
// loading the row is what sets the mark.
void ManagedObject::ensureAttribute(size_t i) const {
    if (i < m_deferred.size() && m_deferred[i] && m_context) m_context->loadDeferred(const_cast<ManagedObject*>(this), i);
}

// Looks the key up among attributes first, then relationships. A to-many result is built anew at
// every call and holds IDs, not objects; an unset to-one gives an invalid QVariant.
QVariant ManagedObject::value(const QString& key) const {
    if (m_state == State::Gone) return {};
    ensureLoaded();
    if (const Attribute* a = m_entity->attribute(key)) {
        const size_t i = size_t(a - &m_entity->attributes().front());
        ensureAttribute(i);
        return m_values[i];
    }
    if (const Relationship* r = m_entity->relationship(key)) {
        if (r->isToMany) {
            QVariantList l;
            for (const ManagedObject* o : toMany(key)) l << QVariant::fromValue(o->objectID());
            return l;
        }
        const ObjectID& id = m_related[size_t(relIndex(*m_entity, r))];
        return id.isValid() ? QVariant::fromValue(id) : QVariant();
    }
    log().error("Unknown key %{public}s of %{public}s", key, m_entity->name());
    return {};
}

// Converts first and compares afterwards, so a value of another type that converts to the current
// one counts as no change. Relationships are handed to setToOne(), which also keeps the other side
// of the link in step.
bool ManagedObject::setValue(const QString& key, const QVariant& v) {
    if (isDeleted()) {
        log().error("Change of deleted object %{public}s ignored", m_id.toString());
        return false;
    }
    ensureLoaded();
    if (const Attribute* a = m_entity->attribute(key)) {
        auto c = coerceValue(v, a->type);
        if (!c) {
            log().error("Value of type %{public}s does not fit %{public}s.%{public}s", QString::fromLatin1(v.typeName()),
                        m_entity->name(), key);
            return false;
        }
        const size_t i = size_t(a - &m_entity->attributes().front());
        // An unread deferred slot holds an invalid QVariant. Without this read, setting nil would
        // look like no change and the stored data would stay.
        ensureAttribute(i);
        if (m_values[i] == *c && m_values[i].isValid() == c->isValid()) return true;
        m_values[i] = *c;
        markChanged(int(i));
        return true;
    }
    if (const Relationship* r = m_entity->relationship(key)) {
        if (r->isToMany) {
            log().error("To-many relationship %{public}s cannot be set as a value", key);
            return false;
        }
        ManagedObject* target = nullptr;
        if (v.metaType() == QMetaType::fromType<ObjectID>()) {
            const ObjectID id = v.value<ObjectID>();
            // An ID not yet registered here gives a fault; whether its row exists is not checked
            // at this point.
            if (id.isValid()) target = m_context->objectWithID(id);
        } else if (v.metaType() == QMetaType::fromType<ManagedObject*>()) {
            target = v.value<ManagedObject*>();
        } else if (v.isValid() && !v.isNull()) {
            return false;
        }
        setToOne(key, target);
        return true;
    }
    log().error("Unknown key %{public}s of %{public}s", key, m_entity->name());
    return false;
}

// An inserted object is in the context's inserted list already and is written whole, so just a
// committed one is added to the updated set.
void ManagedObject::markChanged(int slot) {
    m_changed[size_t(slot)] = true;
    m_hasChanges = true;
    if (m_state == State::Committed && m_context) m_context->markUpdated(this);
}

// Changes one side of a link and nothing else. setToOne() uses it for both partners, which avoids
// the endless back and forth that calling setToOne() on the partner would cause.
void ManagedObject::setRelationshipSlot(int i, const ObjectID& id, bool mark) {
    ensureLoaded();
    if (m_related[size_t(i)] == id) return;
    m_related[size_t(i)] = id;
    if (mark) markChanged(int(m_entity->attributes().size()) + i);
}

// May return a fault, whose row is read when a value is first asked for.
ManagedObject* ManagedObject::toOne(const QString& name) const {
    const Relationship* r = m_entity->relationship(name);
    if (!r || r->isToMany || m_state == State::Gone) return nullptr;
    ensureLoaded();
    const ObjectID& id = m_related[size_t(relIndex(*m_entity, r))];
    return id.isValid() ? m_context->objectWithID(id) : nullptr;
}

// Checks everything before the first change, so a refused call leaves both sides as they were.
// Passing null clears the link. For one-to-one, if A pointed to B and C belonged to D, then
// A.setToOne(C) clears B's link, clears D's link, points C at A and finally A at C.
void ManagedObject::setToOne(const QString& name, ManagedObject* obj) {
    const Relationship* r = m_entity->relationship(name);
    if (!r || r->isToMany) {
        log().error("%{public}s is not a to-one relationship of %{public}s", name, m_entity->name());
        return;
    }
    if (isDeleted()) return;
    if (obj && (obj->m_context != m_context || obj->m_entity != r->destination || obj->isDeleted())) {
        log().error("Object for %{public}s.%{public}s refused (other context, entity or deleted)", m_entity->name(), name);
        return;
    }
    ensureLoaded();
    const int i = relIndex(*m_entity, r);
    const ObjectID newId = obj ? obj->objectID() : ObjectID();
    const ObjectID old = m_related[size_t(i)];
    if (old == newId) return;
    if (r->inverse && !r->inverse->isToMany) {
        // One-to-one: both sides hold the link; the previous partners let go.
        const int inv = r->inverseIndex();
        if (old.isValid()) {
            ManagedObject* oldObj = m_context->objectWithID(old);
            oldObj->ensureLoaded();
            // The partner may have been linked elsewhere meanwhile; its slot is cleared just when
            // it still points here.
            if (oldObj->m_related[size_t(inv)] == m_id) oldObj->setRelationshipSlot(inv, ObjectID(), true);
        }
        if (obj) {
            obj->ensureLoaded();
            const ObjectID prev = obj->m_related[size_t(inv)];
            if (prev.isValid() && prev != m_id) {
                ManagedObject* prevOwner = m_context->objectWithID(prev);
                prevOwner->ensureLoaded();
                if (prevOwner->m_related[size_t(i)] == newId) prevOwner->setRelationshipSlot(i, ObjectID(), true);
            }
            obj->setRelationshipSlot(inv, m_id, true);
        }
    }
    setRelationshipSlot(i, newId, true);
}

// The context combines stored rows with unsaved links, so the list reflects changes before a save.
// Members may be faults.
QList<ManagedObject*> ManagedObject::toMany(const QString& name) const {
    QList<ManagedObject*> out;
    const Relationship* r = m_entity->relationship(name);
    if (!r || !r->isToMany || m_state == State::Gone) return out;
    for (const ObjectID& id : m_context->toManyIDs(this, *r)) out << m_context->objectWithID(id);
    return out;
}

// The link lives in the other object's to-one slot, so adding means setting that slot. This also
// takes obj out of the list it was in before, and marks obj as changed, not this object.
void ManagedObject::addToMany(const QString& name, ManagedObject* obj) {
    const Relationship* r = m_entity->relationship(name);
    if (!r || !r->isToMany || !obj || !r->inverse) return;
    obj->setToOne(r->inverseName, this);
}

// The test keeps an object that belongs to another owner from losing that link.
void ManagedObject::removeFromMany(const QString& name, ManagedObject* obj) {
    const Relationship* r = m_entity->relationship(name);
    if (!r || !r->isToMany || !obj || !r->inverse) return;
    if (obj->toOne(r->inverseName) == this) obj->setToOne(r->inverseName, nullptr);
}

// Undoes the numbering of slotOf(): with three attributes, flag 4 is relationship 4 - 3 = 1.
QStringList ManagedObject::changedKeys() const {
    QStringList keys;
    const size_t na = m_entity->attributes().size();
    for (size_t i = 0; i < m_changed.size(); ++i) {
        if (!m_changed[i]) continue;
        keys << (i < na ? m_entity->attributes()[i].name : m_entity->relationships()[i - na].name);
    }
    return keys;
}

qint64 ManagedObject::rowVersion() const {
    ensureLoaded();
    return m_version;
}

} // namespace store
