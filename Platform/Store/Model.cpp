/*
 * Builds the object model in two stages: declaration, then a single check by finalize(). While
 * declaring, entities and their properties are appended to vectors, and hashes beside them map
 * each name to its position or object. finalize() then validates the names and turns the
 * destination and inverse names of relationships into pointers, which inverseIndex() and the
 * schema code rely on. Those pointers lead into the entities' vectors, so properties must not be
 * added once they are resolved.
 */
#include "Platform/Store/Model.h"

#include <QSet>

namespace store {

QString attributeTypeName(AttributeType t) {
    switch (t) {
    case AttributeType::Boolean: return QStringLiteral("Boolean");
    case AttributeType::Integer16: return QStringLiteral("Integer16");
    case AttributeType::Integer32: return QStringLiteral("Integer32");
    case AttributeType::Integer64: return QStringLiteral("Integer64");
    case AttributeType::Double: return QStringLiteral("Double");
    case AttributeType::String: return QStringLiteral("String");
    case AttributeType::Date: return QStringLiteral("Date");
    case AttributeType::Binary: return QStringLiteral("Binary");
    case AttributeType::UUID: return QStringLiteral("UUID");
    }
    return {};
}

// Letters are compared against explicit ASCII ranges, so accented or other Unicode letters fail. A
// digit passes only after the first position: "a1" is valid, "1a" is not.
bool isValidModelName(const QString& name) {
    if (name.isEmpty() || name.size() > 64 || name.startsWith(QLatin1String("Z_"))) return false;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

// Pointer subtraction gives the position because the inverse points into the destination's own
// relationship vector. Before finalize() has resolved both pointers the result is -1, as it is
// without an inverse.
int Relationship::inverseIndex() const {
    if (!inverse || !destination) return -1;
    return int(inverse - &destination->relationships().front());
}

Entity& Entity::add(Attribute a) {
    // The position is taken before the push, so the first attribute gets 0. A repeated name
    // redirects the hash to the later entry while both stay in the vector, where finalize() finds
    // the duplicate.
    m_attributeIndex.insert(a.name, int(m_attributes.size()));
    m_attributes.push_back(std::move(a));
    return *this;
}

Entity& Entity::add(Relationship r) {
    m_relationshipIndex.insert(r.name, int(m_relationships.size()));
    m_relationships.push_back(std::move(r));
    return *this;
}

// The pointer leads into the vector, so a later add() that makes it grow invalidates it. An
// unknown name gives null.
const Attribute* Entity::attribute(const QString& name) const {
    auto it = m_attributeIndex.constFind(name);
    return it == m_attributeIndex.constEnd() ? nullptr : &m_attributes[size_t(*it)];
}

const Relationship* Entity::relationship(const QString& name) const {
    auto it = m_relationshipIndex.constFind(name);
    return it == m_relationshipIndex.constEnd() ? nullptr : &m_relationships[size_t(*it)];
}

QStringList Entity::attributeNames() const {
    QStringList l;
    for (const auto& a : m_attributes) l << a.name;
    return l;
}

QStringList Entity::relationshipNames() const {
    QStringList l;
    for (const auto& r : m_relationships) l << r.name;
    return l;
}

QList<const Attribute*> Entity::searchableAttributes() const {
    QList<const Attribute*> l;
    for (const auto& a : m_attributes)
        if (a.isSearchable) l << &a;
    return l;
}

bool Entity::hasSearchIndex() const {
    for (const auto& a : m_attributes)
        if (a.isSearchable) return true;
    return false;
}

Entity& Model::addEntity(const QString& name) {
    Q_ASSERT(!m_finalized);
    // Each entity has its own heap allocation, so the returned reference and the pointer in
    // m_byName stay valid as more entities are added.
    m_entities.push_back(std::make_unique<Entity>(name));
    m_byName.insert(name, m_entities.back().get());
    return *m_entities.back();
}

const Entity* Model::entity(const QString& name) const {
    return m_byName.value(name, nullptr);
}

// Returns the text of the first problem found, or nullopt on success. After a failure the model
// stays unfinalized, though some relationships may already be resolved; after a success further
// calls return at once.
std::optional<QString> Model::finalize() {
    if (m_finalized) return std::nullopt;
    if (m_version < 1) return QStringLiteral("model version must be at least 1");
    QSet<QString> names;
    for (auto& e : m_entities) {
        if (!isValidModelName(e->name())) return QStringLiteral("invalid entity name \"%1\"").arg(e->name());
        // Names are compared in lower case because SQLite ignores case in table and column names:
        // "Item" and "item" would be the same table.
        if (names.contains(e->name().toLower())) return QStringLiteral("duplicate entity \"%1\"").arg(e->name());
        names.insert(e->name().toLower());
        // Attributes and relationships share this set, since an attribute and a to-one
        // relationship both become columns of the same table.
        QSet<QString> props;
        for (const auto& a : e->m_attributes) {
            if (!isValidModelName(a.name)) return QStringLiteral("invalid attribute name \"%1.%2\"").arg(e->name(), a.name);
            if (props.contains(a.name.toLower())) return QStringLiteral("duplicate property \"%1.%2\"").arg(e->name(), a.name);
            props.insert(a.name.toLower());
            if (a.isSearchable && a.type != AttributeType::String)
                return QStringLiteral("only string attributes can be searchable (\"%1.%2\")").arg(e->name(), a.name);
        }
        for (const QStringList& index : e->m_indexes)
            for (const QString& c : index) {
                const Relationship* r = e->relationship(c);
                // A to-many relationship has no column in this table, so there is nothing an index
                // could cover.
                if (!e->attribute(c) && !(r && !r->isToMany))
                    return QStringLiteral("index of \"%1\" names \"%2\", not an attribute or to-one relationship").arg(e->name(), c);
            }
        for (const auto& r : e->m_relationships) {
            if (!isValidModelName(r.name)) return QStringLiteral("invalid relationship name \"%1.%2\"").arg(e->name(), r.name);
            if (props.contains(r.name.toLower())) return QStringLiteral("duplicate property \"%1.%2\"").arg(e->name(), r.name);
            props.insert(r.name.toLower());
        }
    }
    // Resolving waits for a second pass, when every entity's names are known to be valid and
    // unique and each lookup by name has one possible answer.
    for (auto& e : m_entities) {
        for (auto& r : e->m_relationships) {
            Entity* dest = m_byName.value(r.destinationName, nullptr);
            if (!dest) return QStringLiteral("relationship \"%1.%2\" names unknown entity \"%3\"").arg(e->name(), r.name, r.destinationName);
            r.destination = dest;
            // The link is stored only in the to-one side's column, so a to-many relationship
            // without an inverse would have no stored data behind it.
            if (r.isToMany && r.inverseName.isEmpty())
                return QStringLiteral("to-many relationship \"%1.%2\" needs an inverse").arg(e->name(), r.name);
            if (!r.inverseName.isEmpty()) {
                const Relationship* inv = dest->relationship(r.inverseName);
                if (!inv) return QStringLiteral("inverse \"%1.%2\" of \"%3.%4\" does not exist").arg(dest->name(), r.inverseName, e->name(), r.name);
                // Both sides must name each other. If Item.folder names the inverse "items" of
                // Folder, then Folder.items must have the destination Item and the inverse
                // "folder".
                if (inv->destinationName != e->name() || inv->inverseName != r.name)
                    return QStringLiteral("\"%1.%2\" and \"%3.%4\" are not each other's inverse").arg(e->name(), r.name, dest->name(), r.inverseName);
                // With to-many on both sides, neither table would have a column to hold the link.
                if (r.isToMany && inv->isToMany)
                    return QStringLiteral("many-to-many relationship \"%1.%2\" is not supported").arg(e->name(), r.name);
                r.inverse = inv;
            }
        }
    }
    m_finalized = true;
    return std::nullopt;
}

} // namespace store
