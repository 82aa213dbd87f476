#pragma once
// Predicates: a small immutable tree, compiled to SQL with every value bound as a parameter
// (entity and attribute names come only from the model), and evaluated in memory with the same
// meaning.
//
//   using store::Key;
//   Predicate p = Key("removedFromAll") == false
//              && (Key("text").contains(q, store::CaseDiacriticInsensitive)
//                  || Key("title").contains(q, store::CaseDiacriticInsensitive));
//   Predicate q = Key("app.bundleID") == bundleID;   // key path through a to-one relationship
//   Predicate r = Key("list") == list;               // object equality (ManagedObject* or ObjectID)
//   Predicate s = Predicate::format("text CONTAINS[cd] %@ OR title CONTAINS[cd] %@", {q, q});
//
// Semantics: a comparison with a missing (nil) value is false, except `!=` (true when the
// values differ, nil included) and `== nil`. An empty AND is true, an empty OR is false.
// CONTAINS folds Unicode case ([c]) and diacritics ([d]) fully; it is a plain substring test,
// without wildcards.

#include "Platform/Store/Fold.h"
#include "Platform/Store/Types.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace store {

class ManagedObject;
class Database;

enum class Comparison { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

class Predicate {
public:
    enum class Kind { True, False, Compare, In, Contains, And, Or, Not };

    Predicate(); // TRUEPREDICATE
    static Predicate truePredicate();
    static Predicate falsePredicate();
    static Predicate compare(const QString& keyPath, Comparison op, const QVariant& value);
    static Predicate in(const QString& keyPath, const QVariantList& values);
    static Predicate contains(const QString& keyPath, const QString& text, int options = NoStringOptions);
    static Predicate andOf(const QList<Predicate>& subs);
    static Predicate orOf(const QList<Predicate>& subs);
    static Predicate notOf(const Predicate& p);

    // Parses a predicate written in the usual format-string form. Values come only from `args`
    // (%@ for a value, %K for a key path); literals allowed in the text: numbers, quoted
    // strings, true/false/YES/NO, nil. Operators: == = != <> < <= > >= IN CONTAINS[c|d|cd]
    // AND && OR || NOT ! and parentheses, TRUEPREDICATE, FALSEPREDICATE.
    // An unparsable text gives FALSEPREDICATE and sets *error.
    static Predicate format(const QString& text, const QVariantList& args = {}, QString* error = nullptr);

    Kind kind() const;
    const QString& keyPath() const;
    Comparison comparison() const;
    const QVariant& value() const;      // Compare: the value; Contains: the text
    const QVariantList& values() const; // In
    int options() const;                // Contains
    const QList<Predicate>& subpredicates() const;

    // In-memory evaluation. Unknown key paths evaluate to false.
    bool evaluate(const ManagedObject& object) const;

    QString description() const;
    QString logDescription() const { return description(); }

private:
    struct Node;
    explicit Predicate(std::shared_ptr<const Node> n) : m(std::move(n)) {}
    std::shared_ptr<const Node> m;
};

Predicate operator&&(const Predicate& a, const Predicate& b);
Predicate operator||(const Predicate& a, const Predicate& b);
Predicate operator!(const Predicate& a);

// A key path to build predicates with operators.
class Key {
public:
    explicit Key(QString path) : m_path(std::move(path)) {}
    Predicate operator==(const QVariant& v) const { return Predicate::compare(m_path, Comparison::Equal, v); }
    Predicate operator!=(const QVariant& v) const { return Predicate::compare(m_path, Comparison::NotEqual, v); }
    Predicate operator<(const QVariant& v) const { return Predicate::compare(m_path, Comparison::Less, v); }
    Predicate operator<=(const QVariant& v) const { return Predicate::compare(m_path, Comparison::LessOrEqual, v); }
    Predicate operator>(const QVariant& v) const { return Predicate::compare(m_path, Comparison::Greater, v); }
    Predicate operator>=(const QVariant& v) const { return Predicate::compare(m_path, Comparison::GreaterOrEqual, v); }
    Predicate operator==(const ManagedObject* o) const;
    Predicate operator!=(const ManagedObject* o) const;
    Predicate operator==(const ObjectID& id) const { return *this == QVariant::fromValue(id); }
    Predicate operator!=(const ObjectID& id) const { return *this != QVariant::fromValue(id); }
    Predicate operator==(const char* s) const { return *this == QVariant(QString::fromUtf8(s)); }
    Predicate operator!=(const char* s) const { return *this != QVariant(QString::fromUtf8(s)); }
    Predicate in(const QVariantList& values) const { return Predicate::in(m_path, values); }
    Predicate contains(const QString& text, int options = NoStringOptions) const {
        return Predicate::contains(m_path, text, options);
    }
    Predicate isNil() const { return Predicate::compare(m_path, Comparison::Equal, QVariant()); }

private:
    QString m_path;
};

// SQL compiled from a predicate against an entity (main table alias t0): "SELECT ... FROM "
// + from + " WHERE " + sql.
struct CompiledPredicate {
    QString from;          // the entity's table as t0, or a search's candidates joined with it
    QString sql;           // a boolean expression; "1" for true
    QVariantList binds;    // those of from, then those of sql
    bool fromSearch = false; // from is a search's candidates: every match is read, in row order
    std::optional<Error> error;
};
// How a query with a text search reads its rows. A search every row must match gives the
// candidates the query starts from (the first table of its join), unless a limit is given and
// the candidates are many: then walking the sort order's index and stopping at the limit costs
// less (counting the candidates needs the connection).
struct CompileOptions {
    Database* db = nullptr;
    int limit = 0; // the rows wanted (limit plus offset); 0: all
};
CompiledPredicate compilePredicate(const Predicate& p, const Entity& entity, const CompileOptions& options = {});

// The SQL value expression of a key path (alias t0), used for sort keys too.
struct CompiledKeyPath {
    QString sql;
    const Attribute* attribute = nullptr;       // the last component when it is an attribute
    const Relationship* relationship = nullptr; // ... or a to-one relationship
    std::optional<Error> error;
};
CompiledKeyPath compileKeyPath(const QString& keyPath, const Entity& entity);

// The SQL storage value at a key path of an object (as compileKeyPath's expression would give
// for its saved row); invalid when nil or unknown.
QVariant keyPathSqlValue(const ManagedObject& object, const QString& keyPath);

} // namespace store
