#pragma once
// One object of the store, owned by the context it was fetched into or inserted in. Typed
// entity classes derive from it and wrap value()/setValue() in getters and setters:
//
//   class PasteList;
//   class PasteItem : public store::ManagedObject {
//   public:
//       static QString entityName() { return QStringLiteral("PasteItem"); }
//       QString text() const { return value("text").toString(); }
//       void setText(const QString& t) { setValue("text", t); }
//       PasteList* list() const { return toOne<PasteList>("list"); }
//       void setList(PasteList* l) { setToOne("list", l); }
//   };
//   model.addEntity("PasteItem").setClass<PasteItem>().add(...);
//
// Objects stay valid (as memory) for the life of their context; after a delete was saved or
// merged, isDeleted() is true and values read as nil.

#include "Platform/Store/Types.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace store {

class ManagedObjectContext;

class ManagedObject {
public:
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const ObjectID& objectID() const { return m_id; }
    const Entity& entity() const { return *m_entity; }
    ManagedObjectContext* managedObjectContext() const { return m_context; }

    // Attribute values in their model types (bool, qint16/32/64, double, QString, QDateTime,
    // QByteArray, QUuid; invalid QVariant for nil). For a to-one relationship: the related
    // object's ObjectID (QVariant<ObjectID>), for a to-many one: a QVariantList of ObjectIDs.
    QVariant value(const QString& key) const;
    // Sets an attribute (the value is converted to the attribute's type; a value that does not
    // fit is refused with a warning) or a to-one relationship (ObjectID or ManagedObject*).
    // Returns false when the key is unknown or the value was refused.
    bool setValue(const QString& key, const QVariant& value);

    ManagedObject* toOne(const QString& relationship) const;
    template <typename T> T* toOne(const QString& relationship) const { return dynamic_cast<T*>(toOne(relationship)); }
    void setToOne(const QString& relationship, ManagedObject* object);

    QList<ManagedObject*> toMany(const QString& relationship) const;
    template <typename T> QList<T*> toMany(const QString& relationship) const {
        QList<T*> out;
        for (ManagedObject* o : toMany(relationship))
            if (auto* t = dynamic_cast<T*>(o)) out << t;
        return out;
    }
    void addToMany(const QString& relationship, ManagedObject* object);
    void removeFromMany(const QString& relationship, ManagedObject* object);

    bool isInserted() const { return m_state == State::Inserted; }
    bool isUpdated() const { return m_state == State::Committed && m_hasChanges; }
    bool isDeleted() const { return m_state == State::Deleted || m_state == State::Gone; }
    bool hasChanges() const { return m_state == State::Inserted || m_state == State::Deleted || m_hasChanges; }
    bool isFault() const { return !m_loaded; }
    // Names of attributes and relationships changed since the last save.
    QStringList changedKeys() const;
    // The row's version: raised by every saved update (0 for an unsaved object).
    qint64 rowVersion() const;

    template <typename T> T* as() { return dynamic_cast<T*>(this); }
    template <typename T> const T* as() const { return dynamic_cast<const T*>(this); }

protected:
    ManagedObject() = default;

    // Called by the context when the object is deleted, before the delete rules run; the
    // object and its relationships are still readable and other objects may be changed.
    virtual void prepareForDeletion() {}
    // Called by save() for every inserted and updated object before anything is written; may
    // set values (derived attributes stay in step however their sources were written).
    virtual void willSave() {}

private:
    friend class ManagedObjectContext;
    enum class State { Committed, Inserted, Deleted, Gone };

    void ensureLoaded() const;
    // Reads an attribute whose value was left in the store when the row loaded.
    void ensureAttribute(size_t index) const;
    int slotOf(const QString& key) const; // attributes first, then relationships; -1 unknown
    void setRelationshipSlot(int relIndex, const ObjectID& id, bool markChanged);
    void markChanged(int slot);

    ManagedObjectContext* m_context = nullptr;
    const Entity* m_entity = nullptr;
    ObjectID m_id;
    State m_state = State::Committed;
    mutable bool m_loaded = false;
    bool m_hasChanges = false;
    qint64 m_pk = 0;
    mutable qint64 m_version = 0;
    mutable std::vector<QVariant> m_values;   // one per attribute
    mutable std::vector<bool> m_deferred;     // attributes left in the store until first read
    mutable std::vector<ObjectID> m_related;  // one per relationship (to-many slots unused)
    std::vector<bool> m_changed;              // attributes, then relationships
};

} // namespace store

Q_DECLARE_METATYPE(store::ManagedObject*)
