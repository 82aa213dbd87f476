#pragma once
// The object model: entities with attributes and relationships, declared once in C++.
// Tables, indexes, the search index and the schema version all come from it. See Store.h.

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace store {

class ManagedObject;
class Database;

enum class AttributeType { Boolean, Integer16, Integer32, Integer64, Double, String, Date, Binary, UUID };
// Nullify clears the inverse of the related objects; Cascade deletes them; NoAction leaves
// them (the row's foreign key is cleared by the database).
enum class DeleteRule { Nullify, Cascade, NoAction };

QString attributeTypeName(AttributeType t);

struct Attribute {
    QString name;
    AttributeType type = AttributeType::String;
    bool isOptional = true;
    QVariant defaultValue;            // used at insert when set
    bool isIndexed = false;
    bool allowsExternalStorage = false; // "allows external binary data storage" (sync sends it as a file)
    bool isPreservedInTombstone = false; // kept in the history tombstone of a deleted object
    bool isSearchable = false;        // folded shadow column + trigram index for CONTAINS

    Attribute() = default;
    Attribute(QString n, AttributeType t) : name(std::move(n)), type(t) {}

    // Fluent setters for declarations: Attribute("text", AttributeType::String).searchable()
    Attribute& optional(bool on = true) { isOptional = on; return *this; }
    Attribute& required() { isOptional = false; return *this; }
    Attribute& defaultsTo(QVariant v) { defaultValue = std::move(v); return *this; }
    Attribute& indexed(bool on = true) { isIndexed = on; return *this; }
    Attribute& externalStorage(bool on = true) { allowsExternalStorage = on; return *this; }
    Attribute& preservedInTombstone(bool on = true) { isPreservedInTombstone = on; return *this; }
    Attribute& searchable(bool on = true) { isSearchable = on; return *this; }

    // Column names in the entity's table.
    QString column() const { return name; }
    QString foldedColumn() const { return QStringLiteral("Z_F_") + name; }
};

class Entity;

struct Relationship {
    QString name;
    QString destinationName;
    QString inverseName;              // empty: no inverse
    bool isToMany = false;
    bool isOptional = true;
    DeleteRule deleteRule = DeleteRule::Nullify;

    // Resolved by Model::finalize().
    const Entity* destination = nullptr;
    const Relationship* inverse = nullptr;

    Relationship() = default;
    static Relationship toOne(QString name, QString destination, QString inverse = {}) {
        Relationship r;
        r.name = std::move(name);
        r.destinationName = std::move(destination);
        r.inverseName = std::move(inverse);
        return r;
    }
    static Relationship toMany(QString name, QString destination, QString inverse) {
        Relationship r = toOne(std::move(name), std::move(destination), std::move(inverse));
        r.isToMany = true;
        return r;
    }
    Relationship& cascade() { deleteRule = DeleteRule::Cascade; return *this; }
    Relationship& nullify() { deleteRule = DeleteRule::Nullify; return *this; }
    Relationship& rule(DeleteRule r) { deleteRule = r; return *this; }

    // Position among the destination's relationships of the inverse (-1 without one).
    int inverseIndex() const;
    // Only to-one relationships have a column: the destination's UUID.
    QString column() const { return name; }
};

class Entity {
public:
    using Factory = std::function<ManagedObject*()>;

    explicit Entity(QString name) : m_name(std::move(name)) {}

    const QString& name() const { return m_name; }
    QString tableName() const { return m_name; }
    // The substring search index (see SearchIndex.h) and its list of rows edited since they
    // were indexed.
    QString searchTableName() const { return m_name + QStringLiteral("_Z_SEARCH"); }
    QString searchReindexTableName() const { return m_name + QStringLiteral("_Z_REINDEX"); }
    QString searchStaleTableName() const { return m_name + QStringLiteral("_Z_STALE"); }
    // Metadata key of the highest row number already in the search index.
    QString searchIndexedKey() const { return QStringLiteral("indexed:") + m_name; }

    Entity& add(Attribute a);
    Entity& add(Relationship r);
    // An index over several attributes or to-one relationships, in this order, for the
    // filters and sort orders that are used together ("removedFromAll", "timestamp").
    Entity& addIndex(QStringList columns) {
        m_indexes.push_back(std::move(columns));
        return *this;
    }
    const std::vector<QStringList>& indexes() const { return m_indexes; }

    // The class of this entity's objects. T derives from ManagedObject and is default-constructible.
    template <typename T> Entity& setClass() {
        m_factory = [] { return static_cast<ManagedObject*>(new T()); };
        return *this;
    }
    const Factory& factory() const { return m_factory; }

    const std::vector<Attribute>& attributes() const { return m_attributes; }
    const std::vector<Relationship>& relationships() const { return m_relationships; }
    const Attribute* attribute(const QString& name) const;
    const Relationship* relationship(const QString& name) const;
    // Attributes by name / relationships by name, for code that walks the model (record mapping).
    QStringList attributeNames() const;
    QStringList relationshipNames() const;
    QList<const Attribute*> searchableAttributes() const;
    bool hasSearchIndex() const;

private:
    friend class Model;
    QString m_name;
    std::vector<Attribute> m_attributes;
    std::vector<Relationship> m_relationships;
    std::vector<QStringList> m_indexes;
    QHash<QString, int> m_attributeIndex;
    QHash<QString, int> m_relationshipIndex;
    Factory m_factory;
};

// One step of a migration to `toVersion`, run inside the migration's transaction after the
// tables have been brought up to the current model (new tables and columns exist, nothing is
// dropped). Returns an error text to abort the whole migration.
struct MigrationStep {
    int toVersion = 0;
    std::function<std::optional<QString>(Database&)> run;
};

class Model {
public:
    // version: the schema version written into the database file. Raise it with every change
    // of entities, attributes or relationships.
    explicit Model(int version) : m_version(version) {}
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    Entity& addEntity(const QString& name);
    void addMigrationStep(MigrationStep s) { m_steps.push_back(std::move(s)); }

    // Checks names, resolves destinations and inverses. Call once, before the store opens.
    std::optional<QString> finalize();
    bool isFinalized() const { return m_finalized; }

    int version() const { return m_version; }
    const Entity* entity(const QString& name) const;
    const std::vector<std::unique_ptr<Entity>>& entities() const { return m_entities; }
    const std::vector<MigrationStep>& migrationSteps() const { return m_steps; }

private:
    int m_version;
    bool m_finalized = false;
    std::vector<std::unique_ptr<Entity>> m_entities;
    QHash<QString, Entity*> m_byName;
    std::vector<MigrationStep> m_steps;
};

// Names of entities, attributes and relationships: ASCII letters, digits and '_', not starting
// with a digit nor with "Z_" (reserved for the store's own columns and tables).
bool isValidModelName(const QString& name);

} // namespace store
