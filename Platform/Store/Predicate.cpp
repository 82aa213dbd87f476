/*
 * Builds immutable-looking condition trees and gives them three uses: readable text, an SQL WHERE
 * expression with its binds, and direct evaluation against an object in memory. A text parser
 * produces the same trees through the same factories. Compilation first plans whether a text
 * search should supply the query's rows, then walks the tree, adding binds in the order their
 * placeholders appear. Evaluation converts both sides to SQL storage values before comparing, so
 * its treatment of null has to stay in step with the generated SQL. A change to the meaning of one
 * node kind therefore has to be made in both the compiler and the evaluator.
 */
#include "Platform/Store/Predicate.h"

#include "Platform/Store/Database.h"
#include "Platform/Store/ManagedObject.h"

#include <QDateTime>

#include <algorithm>

namespace store {

// One node type serves all kinds, and the kind decides which fields count; the rest keep their
// defaults. Nodes are filled in by the factories before being wrapped and are not altered
// afterwards here, so copies of a predicate can share one. A default node is the true predicate.
struct Predicate::Node {
    Kind kind = Kind::True;
    QString keyPath;
    Comparison op = Comparison::Equal;
    QVariant value;
    QVariantList values;
    int options = 0;
    QList<Predicate> subs;
};

Predicate::Predicate() : m(std::make_shared<Node>()) {}
Predicate Predicate::truePredicate() { return Predicate(); }
Predicate Predicate::falsePredicate() {
    auto n = std::make_shared<Node>();
    n->kind = Kind::False;
    return Predicate(n);
}

// Replaces an object pointer with its ObjectID when the predicate is built, so the tree holds an
// identity rather than a pointer that could dangle. A null pointer becomes an invalid variant,
// which the rest of the code treats as nil.
static QVariant normaliseValue(const QVariant& v) {
    if (v.metaType() == QMetaType::fromType<ManagedObject*>()) {
        auto* o = v.value<ManagedObject*>();
        return o ? QVariant::fromValue(o->objectID()) : QVariant();
    }
    return v;
}

Predicate Predicate::compare(const QString& keyPath, Comparison op, const QVariant& value) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::Compare;
    n->keyPath = keyPath;
    n->op = op;
    n->value = normaliseValue(value);
    return Predicate(n);
}

Predicate Predicate::in(const QString& keyPath, const QVariantList& values) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::In;
    n->keyPath = keyPath;
    for (const auto& v : values) n->values << normaliseValue(v);
    return Predicate(n);
}

Predicate Predicate::contains(const QString& keyPath, const QString& text, int options) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::Contains;
    n->keyPath = keyPath;
    n->value = text;
    // Masking off unrelated bits matters because later code compares the options for equality with
    // CaseDiacriticInsensitive and NoStringOptions; a stray bit would make both tests fail.
    n->options = options & CaseDiacriticInsensitive;
    return Predicate(n);
}

Predicate Predicate::andOf(const QList<Predicate>& subs) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::And;
    n->subs = subs;
    return Predicate(n);
}

Predicate Predicate::orOf(const QList<Predicate>& subs) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::Or;
    n->subs = subs;
    return Predicate(n);
}

Predicate Predicate::notOf(const Predicate& p) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::Not;
    // A NOT node holds exactly one child. Description, compilation and evaluation all call first()
    // on the list without checking it, so this must stay true.
    n->subs = {p};
    return Predicate(n);
}

Predicate::Kind Predicate::kind() const { return m->kind; }
const QString& Predicate::keyPath() const { return m->keyPath; }
Comparison Predicate::comparison() const { return m->op; }
const QVariant& Predicate::value() const { return m->value; }
const QVariantList& Predicate::values() const { return m->values; }
int Predicate::options() const { return m->options; }
const QList<Predicate>& Predicate::subpredicates() const { return m->subs; }

Predicate operator&&(const Predicate& a, const Predicate& b) { return Predicate::andOf({a, b}); }
Predicate operator||(const Predicate& a, const Predicate& b) { return Predicate::orOf({a, b}); }
Predicate operator!(const Predicate& a) { return Predicate::notOf(a); }

Predicate Key::operator==(const ManagedObject* o) const {
    // The conversion to ObjectID is done here because normaliseValue recognises the metatype of a
    // non-const ManagedObject pointer, and this pointer is const. A null object gives a test for
    // nil.
    return Predicate::compare(m_path, Comparison::Equal, o ? QVariant::fromValue(o->objectID()) : QVariant());
}
Predicate Key::operator!=(const ManagedObject* o) const {
    return Predicate::compare(m_path, Comparison::NotEqual, o ? QVariant::fromValue(o->objectID()) : QVariant());
}

// ---- description

static QString opText(Comparison op) {
    switch (op) {
    case Comparison::Equal: return QStringLiteral("==");
    case Comparison::NotEqual: return QStringLiteral("!=");
    case Comparison::Less: return QStringLiteral("<");
    case Comparison::LessOrEqual: return QStringLiteral("<=");
    case Comparison::Greater: return QStringLiteral(">");
    case Comparison::GreaterOrEqual: return QStringLiteral(">=");
    }
    return {};
}

// Null is tested before the types, since a variant can carry a type and still be null. Such a
// value prints as nil, in line with how it is compiled and evaluated.
static QString valueText(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return QStringLiteral("nil");
    if (v.metaType() == QMetaType::fromType<ObjectID>()) return v.value<ObjectID>().toString();
    if (v.typeId() == QMetaType::QString) return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(Qt::ISODateWithMs);
    return v.toString();
}

QString Predicate::description() const {
    switch (m->kind) {
    case Kind::True: return QStringLiteral("TRUEPREDICATE");
    case Kind::False: return QStringLiteral("FALSEPREDICATE");
    case Kind::Compare: return m->keyPath + QLatin1Char(' ') + opText(m->op) + QLatin1Char(' ') + valueText(m->value);
    case Kind::In: {
        QStringList l;
        for (const auto& v : m->values) l << valueText(v);
        return m->keyPath + QStringLiteral(" IN {") + l.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Kind::Contains: {
        QString flags;
        if (m->options & CaseInsensitive) flags += QLatin1Char('c');
        if (m->options & DiacriticInsensitive) flags += QLatin1Char('d');
        return m->keyPath + QStringLiteral(" CONTAINS") + (flags.isEmpty() ? QString() : QLatin1Char('[') + flags + QLatin1Char(']')) +
               QLatin1Char(' ') + valueText(m->value);
    }
    case Kind::And:
    case Kind::Or: {
        // An empty AND is true and an empty OR is false, the same results compileNode and
        // evaluateNode give for an empty list.
        if (m->subs.isEmpty()) return m->kind == Kind::And ? QStringLiteral("TRUEPREDICATE") : QStringLiteral("FALSEPREDICATE");
        QStringList l;
        // Each child gets its own parentheses, so nesting stays visible without precedence rules:
        // two comparisons print as (a == 1) AND (b == 2).
        for (const auto& s : m->subs) l << QLatin1Char('(') + s.description() + QLatin1Char(')');
        return l.join(m->kind == Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
    }
    case Kind::Not: return QStringLiteral("NOT (") + m->subs.first().description() + QLatin1Char(')');
    }
    return {};
}

// ---- compilation

CompiledKeyPath compileKeyPath(const QString& keyPath, const Entity& entity) {
    CompiledKeyPath out;
    const QStringList parts = keyPath.split(QLatin1Char('.'));
    const Entity* e = &entity;
    QString current = QStringLiteral("t0");
    QString prefix, suffix;
    for (int i = 0; i < parts.size(); ++i) {
        const QString& name = parts[i];
        const bool last = i == parts.size() - 1;
        if (const Attribute* a = e->attribute(name)) {
            // An attribute has nothing to follow, so it may only be the last part of a path.
            if (!last) {
                out.error = Error(ErrorCode::InvalidPredicate, QStringLiteral("\"%1\" in \"%2\" is not a relationship").arg(name, keyPath));
                return out;
            }
            out.attribute = a;
            out.sql = prefix + current + QLatin1Char('.') + quoteIdentifier(a->column()) + suffix;
            return out;
        }
        const Relationship* r = e->relationship(name);
        // A to-many relationship has no single column on this row, so it is rejected both as a
        // step and as the end of a path.
        if (!r || r->isToMany) {
            out.error = Error(ErrorCode::InvalidPredicate,
                              r ? QStringLiteral("to-many relationship \"%1\" cannot be compared").arg(name)
                                : QStringLiteral("unknown key \"%1\" of %2").arg(name, e->name()));
            return out;
        }
        if (last) {
            out.relationship = r;
            out.sql = prefix + current + QLatin1Char('.') + quoteIdentifier(r->column()) + suffix;
            return out;
        }
        // The number gives each nesting level its own alias: for author.name the lookup uses s1,
        // and a second hop would use s2. An inner query can then refer to the alias of the one
        // around it without shadowing it.
        const QString alias = QStringLiteral("s%1").arg(i + 1);
        // The related row's value through a correlated lookup on its unique UUID.
        prefix += QStringLiteral("(SELECT ");
        const QString from = QStringLiteral(" FROM ") + quoteIdentifier(r->destination->tableName()) + QLatin1Char(' ') + alias +
                             QStringLiteral(" WHERE ") + alias + QStringLiteral(".Z_ID = ") + current + QLatin1Char('.') +
                             quoteIdentifier(r->column()) + QLatin1Char(')');
        // The newest FROM part goes in front because the innermost lookup closes first. For a.b.c
        // this builds (SELECT (SELECT s2.c FROM B s2 WHERE s2.Z_ID = s1.b) FROM A s1 WHERE s1.Z_ID
        // = t0.a), leaving out the quoting. If a link is null or its row is absent, the whole
        // expression is NULL.
        suffix = from + suffix;
        current = alias;
        e = r->destination;
    }
    out.error = Error(ErrorCode::InvalidPredicate, QStringLiteral("empty key path"));
    return out;
}

namespace {

// The SQL storage value a predicate value stands for, compared with the key path's column.
std::optional<QVariant> sqlValueFor(const CompiledKeyPath& kp, const QVariant& v) {
    // There are three outcomes to keep apart: nullopt means the value does not fit the key path,
    // an optional holding an invalid variant means SQL NULL, and anything else is the value to
    // bind. Null is accepted for attributes and relationships alike, before any type check.
    if (!v.isValid() || v.isNull()) return QVariant();
    if (kp.relationship) {
        if (v.metaType() == QMetaType::fromType<ObjectID>()) {
            const ObjectID id = v.value<ObjectID>();
            // The identity must belong to the very entity the relationship points to. The entities
            // are compared by pointer, so an ID from another entity is refused even if its UUID
            // bytes would match a row.
            if (id.entity() != kp.relationship->destination) return std::nullopt;
            return QVariant(id.uuid().toRfc4122());
        }
        return std::nullopt;
    }
    auto c = coerceValue(v, kp.attribute->type);
    if (!c) return std::nullopt;
    return toSqlValue(*c, kp.attribute->type);
}

// Counts characters rather than UTF-16 units: a surrogate pair counts once, and so does an
// unpaired surrogate. A needle of one emoji and two letters has size 4 but counts as 3, which is
// what the three-character search limit needs.
int codePointCount(const QString& s) {
    int n = 0;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

// Whether a CONTAINS can use the entity's search index: [cd] on a searchable attribute of the
// entity itself, with at least three characters to look for.
const Attribute* indexableContains(const Predicate& p, const Entity& e) {
    if (p.kind() != Predicate::Kind::Contains || p.options() != CaseDiacriticInsensitive || p.keyPath().contains(QLatin1Char('.')) ||
        p.value().typeId() != QMetaType::QString)
        return nullptr;
    const Attribute* a = e.attribute(p.keyPath());
    if (!a || !a->isSearchable) return nullptr;
    // The length is measured after folding because the folded text is what gets looked up, and
    // folding may change the number of characters.
    return codePointCount(foldText(p.value().toString(), CaseDiacriticInsensitive)) >= 3 ? a : nullptr;
}

// The columns of a search over several columns of one needle ("text CONTAINS[cd] q OR title
// CONTAINS[cd] q"), or nothing.
QList<const Attribute*> searchColumns(const Predicate& p, const Entity& e, QString* needle) {
    QList<const Attribute*> columns;
    if (p.kind() == Predicate::Kind::Contains) {
        if (const Attribute* a = indexableContains(p, e)) columns << a;
    } else if (p.kind() == Predicate::Kind::Or && p.subpredicates().size() >= 2) {
        for (const Predicate& s : p.subpredicates()) {
            const Attribute* a = indexableContains(s, e);
            // A repeated column is refused because compileNode would leave the repeat as a
            // separate branch. Needles are compared unfolded, so "Abc" and "abc" count as
            // different even if they fold to the same text.
            if (!a || columns.contains(a) || (!columns.isEmpty() && s.value().toString() != p.subpredicates().first().value().toString()))
                return {};
            columns << a;
        }
    }
    if (!columns.isEmpty() && needle) *needle = (p.kind() == Predicate::Kind::Or ? p.subpredicates().first() : p).value().toString();
    return columns;
}

// Holds the state of one compilation. Each method returns an SQL fragment and appends to binds as
// it goes, so fragments must be compiled in the same order as they are placed in the final text;
// swapping two calls would attach values to the wrong placeholders.
struct Compiler {
    const Entity& entity;
    CompileOptions options;
    QVariantList binds;
    std::optional<Error> error;
    // The root is compiled at depth 1, and compile() adds one for each level below it.
    int depth = 0;
    int conjunctDepth = 1;    // where the conjuncts of the predicate are compiled
    bool drive = false;       // the first conjunct search gives the rows the query starts from
    int driver = -1;          // ... the conjunct it is
    int conjunct = 0;         // the conjunct being compiled
    QString from;             // the rows the query reads (the search's candidates when it drives)
    QVariantList fromBinds;

    // Keeps the first error and returns a valid constant, so the walk can finish without every
    // caller checking. The resulting SQL is not meaningful when error is set.
    QString fail(Error e) {
        if (!error) error = std::move(e);
        return QStringLiteral("0");
    }

    // Chooses how the query reads its rows (see CompileOptions).
    void plan(const Predicate& root) {
        // For a root AND the conjuncts are its children, at depth 2; otherwise the root itself is
        // the sole conjunct, at depth 1. Only conjuncts may drive the query, since a row outside
        // the search result fails the whole predicate.
        conjunctDepth = root.kind() == Predicate::Kind::And ? 2 : 1;
        const QList<Predicate> conjuncts = root.kind() == Predicate::Kind::And ? root.subpredicates() : QList<Predicate>{root};
        for (int i = 0; i < conjuncts.size(); ++i) {
            const Predicate& c = conjuncts[i];
            QString needle;
            if (searchColumns(c, entity, &needle).isEmpty()) continue;
            driver = i;
            // Without a limit all matches have to be found anyway, so the search drives at once
            // and no count is run.
            if (options.limit <= 0) {
                drive = true;
            } else if (options.db) {
                // Few candidates: reading them all is cheaper than walking the index for them.
                auto n = options.db->scalar(QStringLiteral("SELECT count(*) FROM qm_search(?, ?)"),
                                            {entity.searchTableName(), foldText(needle, CaseDiacriticInsensitive)});
                // With a limit of 50 the search drives up to 1000 candidates, and with 200 up to
                // 2000. The multiplication is done in 64 bits so a large limit cannot overflow. If
                // the count fails, or no database was supplied, the search does not drive and
                // becomes an ordinary row check.
                drive = n.ok() && n.value().toLongLong() <= std::max<qint64>(1000, qint64(options.limit) * 10);
            }
            // The first conjunct that can be searched settles the plan; later ones are compiled as
            // checks on the row.
            return;
        }
    }

    bool atConjunct() const { return depth == conjunctDepth; }
    // A conjunct's column, kept out of index choice while the search gives the rows.
    QString column(const QString& sql) const { return drive && atConjunct() ? QStringLiteral("+") + sql : sql; }

    QString compile(const Predicate& p) {
        ++depth;
        QString sql = compileNode(p);
        --depth;
        return sql;
    }

    QString compileNode(const Predicate& p) {
        switch (p.kind()) {
        case Predicate::Kind::True: return QStringLiteral("1");
        case Predicate::Kind::False: return QStringLiteral("0");
        case Predicate::Kind::And:
        case Predicate::Kind::Or: {
            const bool isAnd = p.kind() == Predicate::Kind::And;
            if (p.subpredicates().isEmpty()) return isAnd ? QStringLiteral("1") : QStringLiteral("0");
            QStringList parts;
            QList<Predicate> rest = p.subpredicates();
            if (!isAnd) {
                // "text CONTAINS[cd] q OR title CONTAINS[cd] q": one index lookup over both columns.
                while (!rest.isEmpty()) {
                    const Attribute* first = indexableContains(rest.first(), entity);
                    // Grouping begins from the first remaining branch and stops when that branch
                    // is not indexable or has no partner. The branches left over are compiled one
                    // at a time below, which gives the same result without the shared lookup.
                    if (!first) break;
                    const QString needle = rest.first().value().toString();
                    QList<const Attribute*> columns{first};
                    QList<Predicate> others;
                    for (int i = 1; i < rest.size(); ++i) {
                        const Attribute* a = indexableContains(rest[i], entity);
                        // Branches with another needle, or with a column already taken, go to
                        // others and may form a group on the next pass. For text~q, title~q,
                        // text~r, title~r, writing ~ for the search, two passes give two lookups.
                        if (a && rest[i].value().toString() == needle && !columns.contains(a)) columns << a;
                        else others << rest[i];
                    }
                    if (columns.size() < 2) break;
                    // indexedSearch is called directly rather than through compile(), so depth
                    // stays that of the OR. That is what lets an OR that is itself a conjunct be
                    // recognised as the driver.
                    parts << QLatin1Char('(') + indexedSearch(columns, needle) + QLatin1Char(')');
                    rest = others;
                }
            }
            // True just for a root AND. Nested ANDs must not touch the conjunct index, or a search
            // inside one could be mistaken for the driver.
            const bool conjuncts = isAnd && depth == conjunctDepth - 1;
            for (int i = 0; i < rest.size(); ++i) {
                if (conjuncts) conjunct = i;
                parts << QLatin1Char('(') + compile(rest[i]) + QLatin1Char(')');
            }
            return parts.join(isAnd ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
        }
        case Predicate::Kind::Not:
            // A comparison with NULL is NULL in SQL; under NOT it must count as false first.
            return QStringLiteral("NOT IFNULL((") + compile(p.subpredicates().first()) + QStringLiteral("), 0)");
        case Predicate::Kind::Compare: return compileCompare(p);
        case Predicate::Kind::In: return compileIn(p);
        case Predicate::Kind::Contains: return compileContains(p);
        }
        return QStringLiteral("0");
    }

    QString compileCompare(const Predicate& p) {
        const CompiledKeyPath kp = compileKeyPath(p.keyPath(), entity);
        if (kp.error) return fail(*kp.error);
        const auto v = sqlValueFor(kp, p.value());
        if (!v) return fail(Error(ErrorCode::InvalidPredicate, QStringLiteral("value does not fit \"%1\"").arg(p.keyPath())));
        // An invalid variant inside the optional stands for NULL and is handled before binding,
        // because "= NULL" is never true in SQL. These branches add no bind, as their text has no
        // placeholder.
        const bool isNull = !v->isValid();
        const Comparison op = p.comparison();
        if (kp.relationship && op != Comparison::Equal && op != Comparison::NotEqual)
            return fail(Error(ErrorCode::InvalidPredicate, QStringLiteral("objects compare only for equality (\"%1\")").arg(p.keyPath())));
        if (isNull) {
            if (op == Comparison::Equal) return column(kp.sql) + QStringLiteral(" IS NULL");
            if (op == Comparison::NotEqual) return column(kp.sql) + QStringLiteral(" IS NOT NULL");
            // Nothing is ordered before or after nil, so <, <=, > and >= against it match no row.
            return QStringLiteral("0");
        }
        binds << *v;
        const QString col = column(kp.sql);
        switch (op) {
        case Comparison::Equal: return col + QStringLiteral(" = ?");
        // IS NOT also matches rows whose column is NULL, whereas <> would yield NULL and drop
        // them. The evaluator likewise counts a null left side as different from a non-null value.
        case Comparison::NotEqual: return col + QStringLiteral(" IS NOT ?");
        case Comparison::Less: return col + QStringLiteral(" < ?");
        case Comparison::LessOrEqual: return col + QStringLiteral(" <= ?");
        case Comparison::Greater: return col + QStringLiteral(" > ?");
        case Comparison::GreaterOrEqual: return col + QStringLiteral(" >= ?");
        }
        return QStringLiteral("0");
    }

    QString compileIn(const Predicate& p) {
        const CompiledKeyPath kp = compileKeyPath(p.keyPath(), entity);
        if (kp.error) return fail(*kp.error);
        QStringList marks;
        for (const auto& value : p.values()) {
            const auto v = sqlValueFor(kp, value);
            if (!v) return fail(Error(ErrorCode::InvalidPredicate, QStringLiteral("value does not fit \"%1\"").arg(p.keyPath())));
            if (!v->isValid()) continue; // nil never matches IN
            binds << *v;
            marks << QStringLiteral("?");
        }
        // An empty list, or one holding nothing but nils, matches no row. A list of 1, nil, 2
        // gives two placeholders and two binds.
        if (marks.isEmpty()) return QStringLiteral("0");
        return column(kp.sql) + QStringLiteral(" IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }

    // Rows whose folded text contains the folded needle in one of the columns. The candidates
    // are the rows the search index holds for every three characters of the needle, the rows
    // saved since the last indexing step and the rows edited since they were indexed; each is
    // checked against its folded text (the index keeps rows whose text has changed).
    QString indexedSearch(const QList<const Attribute*>& columns, const QString& needle) {
        const QString folded = foldText(needle, CaseDiacriticInsensitive);
        QStringList checks;
        for (const Attribute* a : columns) checks << QStringLiteral("qm_has(t0.") + quoteIdentifier(a->foldedColumn()) + QStringLiteral(", ?)");
        // Three characters over every searchable column: most rows are proven by the index
        // alone and only the others are checked (their text read).
        const QList<const Attribute*> all = entity.searchableAttributes();
        // With exactly three characters the lookup is the whole needle rather than overlapping
        // pieces of it, so an index hit can itself be proof. The hit does not say which column
        // matched, so all searchable columns must be among those asked for. A four-character
        // needle always has its text checked.
        const bool provable = codePointCount(folded) == 3 && std::all_of(all.begin(), all.end(), [&](const Attribute* a) { return columns.contains(a); });
        const QString checked = QLatin1Char('(') + checks.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        // The driving search is the query's first table: its candidates (each row once), each
        // joined with its row; the rest of the predicate is checked on the row.
        if (drive && atConjunct() && conjunct == driver && from.isEmpty()) {
            // SQLite does not reorder the tables of a CROSS JOIN, so the candidates stay in the
            // outer loop and each row is fetched by its key.
            from = QStringLiteral("qm_search(?, ?) q0 CROSS JOIN ") + quoteIdentifier(entity.tableName()) + QStringLiteral(" t0 ON t0.Z_PK = q0.pk");
            fromBinds << entity.searchTableName() << folded;
            // One bind for each qm_has placeholder in checked. The two values for qm_search are
            // kept apart in fromBinds, because FROM comes before WHERE in the finished statement.
            for (int i = 0; i < columns.size(); ++i) binds << folded;
            return provable ? QStringLiteral("(q0.proven OR ") + checked + QLatin1Char(')') : checked;
        }
        // Elsewhere the search is checked row by row (walking an index instead), or, below a
        // conjunct, the query planner chooses.
        const QString pk = atConjunct() ? QStringLiteral("+t0.Z_PK") : QStringLiteral("t0.Z_PK");
        if (provable) {
            binds << entity.searchTableName() << folded << entity.searchTableName() << folded;
            for (int i = 0; i < columns.size(); ++i) binds << folded;
            // AND binds tighter than OR, so the text check applies just to the second set of rows,
            // while the first is accepted on the index alone. The outer parentheses keep the OR
            // from mixing with whatever surrounds it. The binds above follow this text: table and
            // needle twice, then one needle per column.
            return QLatin1Char('(') + pk + QStringLiteral(" IN (SELECT pk FROM qm_search(?, ?, 1)) OR ") + pk +
                   QStringLiteral(" IN (SELECT pk FROM qm_search(?, ?, 0)) AND ") + checked + QLatin1Char(')');
        }
        binds << entity.searchTableName() << folded;
        for (int i = 0; i < columns.size(); ++i) binds << folded;
        return pk + QStringLiteral(" IN (SELECT pk FROM qm_search(?, ?)) AND ") + checked;
    }

    QString compileContains(const Predicate& p) {
        const CompiledKeyPath kp = compileKeyPath(p.keyPath(), entity);
        if (kp.error) return fail(*kp.error);
        if (!kp.attribute || kp.attribute->type != AttributeType::String)
            return fail(Error(ErrorCode::InvalidPredicate, QStringLiteral("CONTAINS needs a string attribute (\"%1\")").arg(p.keyPath())));
        if (p.value().typeId() != QMetaType::QString)
            return fail(Error(ErrorCode::InvalidPredicate, QStringLiteral("CONTAINS needs a text value (\"%1\")").arg(p.keyPath())));
        const QString needle = p.value().toString();
        const int opts = p.options();
        const bool direct = !p.keyPath().contains(QLatin1Char('.'));
        const Attribute* a = kp.attribute;
        // An exact search runs on the stored text itself; the folded column would also match
        // differences in case or accents.
        if (opts == NoStringOptions) {
            binds << needle;
            return QStringLiteral("instr(") + kp.sql + QStringLiteral(", ?) > 0");
        }
        if (a->isSearchable) {
            const QString folded = foldText(needle, CaseDiacriticInsensitive);
            // The shadow column holds the case-and-diacritic folded text. Through a relationship
            // it is read by the same correlated lookup as the value itself.
            QString shadow = kp.sql;
            // For a related value the pattern includes the following FROM, so that just the
            // selected column is swapped. The same column name could also occur in the WHERE part
            // of the lookup, where it is followed by a closing parenthesis and must stay as it is.
            shadow.replace(quoteIdentifier(a->column()) + (direct ? QString() : QStringLiteral(" FROM")),
                           quoteIdentifier(a->foldedColumn()) + (direct ? QString() : QStringLiteral(" FROM")));
            QString prefilter;
            // Shorter needles cannot use the three-character index, and related values live in
            // another entity's table, so both fall back to testing the folded text of each row.
            if (direct && codePointCount(folded) >= 3) {
                prefilter = indexedSearch({a}, needle);
            } else {
                binds << folded;
                prefilter = QStringLiteral("qm_has(") + shadow + QStringLiteral(", ?)");
            }
            if (opts == CaseDiacriticInsensitive) return prefilter;
            // [c] or [d] alone: the folded match is necessary; check the exact rule on the value.
            binds << needle << opts;
            return QLatin1Char('(') + prefilter + QStringLiteral(" AND qm_contains(") + kp.sql + QStringLiteral(", ?, ?))");
        }
        binds << needle << opts;
        return QStringLiteral("qm_contains(") + kp.sql + QStringLiteral(", ?, ?)");
    }
};

} // namespace

CompiledPredicate compilePredicate(const Predicate& p, const Entity& entity, const CompileOptions& options) {
    // Members are initialised by position, so the first four fields of Compiler must keep their
    // order. The struct refers to the entity and does not copy it.
    Compiler c{entity, options, {}, std::nullopt};
    // Planning has to precede compilation, since the choice of driver decides which columns get
    // the plus sign and whether the search goes into FROM.
    c.plan(p);
    CompiledPredicate out;
    out.sql = c.compile(p);
    out.from = c.from.isEmpty() ? quoteIdentifier(entity.tableName()) + QStringLiteral(" t0") : c.from;
    // Placeholders in FROM are numbered before those in WHERE, so a caller must place from ahead
    // of sql in its statement and bind the list in this order.
    out.binds = c.fromBinds + c.binds;
    out.fromSearch = !c.from.isEmpty();
    out.error = c.error;
    return out;
}

// ---- evaluation

namespace {

// ok tells whether the path exists in the model, not whether it has a value. An ok result with an
// invalid sql is a null, which matches "== nil"; a result that is not ok makes any comparison
// false.
struct PathValue {
    bool ok = false;
    QVariant sql;                    // SQL storage value (uuid bytes for objects)
    const Attribute* attribute = nullptr;
    const Relationship* relationship = nullptr;
    QVariant raw;                    // attribute value in its model type
};

PathValue valueAt(const ManagedObject& root, const QString& keyPath) {
    PathValue out;
    const QStringList parts = keyPath.split(QLatin1Char('.'));
    const ManagedObject* obj = &root;
    const Entity* e = &root.entity();
    for (int i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        if (const Attribute* a = e->attribute(parts[i])) {
            if (!last) return out;
            out.ok = true;
            out.attribute = a;
            // The object may be null here because a link on the way was empty. The walk still goes
            // on through the entities, so author.name on a row without an author is a valid path
            // with a null value, just as the SQL lookup gives NULL.
            if (obj) {
                out.raw = obj->value(a->name);
                out.sql = toSqlValue(out.raw, a->type);
            }
            return out;
        }
        const Relationship* r = e->relationship(parts[i]);
        if (!r || r->isToMany) return out;
        const ManagedObject* next = obj ? obj->toOne(r->name) : nullptr;
        if (last) {
            out.ok = true;
            out.relationship = r;
            if (next) out.sql = next->objectID().uuid().toRfc4122();
            return out;
        }
        obj = next;
        e = r->destination;
    }
    return out;
}

// Works in plain true and false, without SQL's third state. That is why the compiler wraps NOT in
// IFNULL: a comparison that meets a null is false on both sides, and its negation is true.
bool evaluateNode(const Predicate& p, const ManagedObject& o) {
    switch (p.kind()) {
    case Predicate::Kind::True: return true;
    case Predicate::Kind::False: return false;
    case Predicate::Kind::And:
        for (const auto& s : p.subpredicates())
            if (!evaluateNode(s, o)) return false;
        return true;
    case Predicate::Kind::Or:
        for (const auto& s : p.subpredicates())
            if (evaluateNode(s, o)) return true;
        return false;
    case Predicate::Kind::Not: return !evaluateNode(p.subpredicates().first(), o);
    case Predicate::Kind::Compare: {
        const PathValue pv = valueAt(o, p.keyPath());
        // An unknown key or a value that does not fit is simply false here, as there is no error
        // to return; compilation reports the same cases as errors.
        if (!pv.ok) return false;
        CompiledKeyPath kp;
        kp.attribute = pv.attribute;
        kp.relationship = pv.relationship;
        const auto v = sqlValueFor(kp, p.value());
        if (!v) return false;
        const bool lhsNull = !pv.sql.isValid();
        const bool rhsNull = !v->isValid();
        const Comparison op = p.comparison();
        if (rhsNull) {
            if (op == Comparison::Equal) return lhsNull;
            if (op == Comparison::NotEqual) return !lhsNull;
            return false;
        }
        // Must come before the null check below, because a null left side does differ from a
        // non-null value.
        if (op == Comparison::NotEqual) return lhsNull || compareSqlValues(pv.sql, *v) != 0;
        if (lhsNull) return false;
        const int c = compareSqlValues(pv.sql, *v);
        switch (op) {
        case Comparison::Equal: return c == 0;
        case Comparison::Less: return c < 0;
        case Comparison::LessOrEqual: return c <= 0;
        case Comparison::Greater: return c > 0;
        case Comparison::GreaterOrEqual: return c >= 0;
        case Comparison::NotEqual: break;
        }
        return false;
    }
    case Predicate::Kind::In: {
        const PathValue pv = valueAt(o, p.keyPath());
        if (!pv.ok || !pv.sql.isValid()) return false;
        CompiledKeyPath kp;
        kp.attribute = pv.attribute;
        kp.relationship = pv.relationship;
        for (const auto& value : p.values()) {
            // A list value that does not fit is passed over and the others are still tried, while
            // compileIn turns it into an error. Nil entries never match, as in SQL.
            const auto v = sqlValueFor(kp, value);
            if (v && v->isValid() && compareSqlValues(pv.sql, *v) == 0) return true;
        }
        return false;
    }
    case Predicate::Kind::Contains: {
        const PathValue pv = valueAt(o, p.keyPath());
        if (!pv.ok || !pv.attribute || pv.attribute->type != AttributeType::String || !pv.raw.isValid()) return false;
        if (p.value().typeId() != QMetaType::QString) return false;
        return containsFolded(pv.raw.toString(), p.value().toString(), p.options());
    }
    }
    return false;
}

} // namespace

bool Predicate::evaluate(const ManagedObject& object) const { return evaluateNode(*this, object); }

// An invalid variant comes back both for a null value and for a path that does not exist, so the
// caller cannot tell them apart from the result.
QVariant keyPathSqlValue(const ManagedObject& object, const QString& keyPath) { return valueAt(object, keyPath).sql; }

// ---- format parser

namespace {

// Recursive descent with one method per precedence level: OR is loosest, then AND, then NOT. In a
// == 1 OR b == 2 AND c == 3 the last two are joined first. The parser refers to the text and
// arguments without copying them, so both must outlive it. %K and %@ share argIndex and so take
// arguments strictly from left to right.
struct Parser {
    const QString& s;
    const QVariantList& args;
    int pos = 0;
    int argIndex = 0;
    QString error;

    void skipSpace() {
        while (pos < s.size() && s[pos].isSpace()) ++pos;
    }
    bool atEnd() {
        skipSpace();
        return pos >= s.size();
    }
    bool peekWord(const char* w) {
        skipSpace();
        const QString word = QString::fromLatin1(w);
        if (s.mid(pos, word.size()).compare(word, Qt::CaseInsensitive) != 0) return false;
        const int end = pos + int(word.size());
        // Requires the word to end here, so a key called "order" is not read as OR followed by
        // "der". Matching ignores case.
        if (end < s.size() && (s[end].isLetterOrNumber() || s[end] == QLatin1Char('_'))) return false;
        return true;
    }
    bool takeWord(const char* w) {
        if (!peekWord(w)) return false;
        pos += int(qstrlen(w));
        return true;
    }
    bool takeSymbol(const char* sym) {
        skipSpace();
        const QString t = QString::fromLatin1(sym);
        if (s.mid(pos, t.size()) != t) return false;
        pos += int(t.size());
        return true;
    }
    Predicate failWith(const QString& m) {
        // The first error is kept, since later ones are usually consequences of it. For the text
        // "a ==" the message is "expected a value at offset 4". The false predicate returned is a
        // placeholder; callers go by error.
        if (error.isEmpty()) error = m + QStringLiteral(" at offset ") + QString::number(pos);
        return Predicate::falsePredicate();
    }

    Predicate parseOr() {
        QList<Predicate> l{parseAnd()};
        while (error.isEmpty() && (takeSymbol("||") || takeWord("OR"))) l << parseAnd();
        return l.size() == 1 ? l.first() : Predicate::orOf(l);
    }
    Predicate parseAnd() {
        QList<Predicate> l{parseNot()};
        while (error.isEmpty() && (takeSymbol("&&") || takeWord("AND"))) l << parseNot();
        return l.size() == 1 ? l.first() : Predicate::andOf(l);
    }
    Predicate parseNot() {
        skipSpace();
        if (takeWord("NOT")) return Predicate::notOf(parseNot());
        // A lone ! negates what follows, while != is left alone for the comparison code.
        if (pos < s.size() && s[pos] == QLatin1Char('!') && !(pos + 1 < s.size() && s[pos + 1] == QLatin1Char('='))) {
            ++pos;
            return Predicate::notOf(parseNot());
        }
        return parsePrimary();
    }
    Predicate parsePrimary() {
        if (takeSymbol("(")) {
            Predicate p = parseOr();
            if (!takeSymbol(")")) return failWith(QStringLiteral("missing )"));
            return p;
        }
        // Keywords are tried before key paths, so a key that shares a keyword's name has to be
        // passed through %K.
        if (takeWord("TRUEPREDICATE")) return Predicate::truePredicate();
        if (takeWord("FALSEPREDICATE")) return Predicate::falsePredicate();
        const QString key = parseKeyPath();
        if (key.isEmpty()) return failWith(QStringLiteral("expected a key path"));
        if (takeWord("CONTAINS")) {
            int opts = 0;
            if (takeSymbol("[")) {
                while (pos < s.size() && s[pos] != QLatin1Char(']')) {
                    const QChar c = s[pos++].toLower();
                    if (c == QLatin1Char('c')) opts |= CaseInsensitive;
                    else if (c == QLatin1Char('d')) opts |= DiacriticInsensitive;
                    else return failWith(QStringLiteral("unknown CONTAINS option"));
                }
                if (!takeSymbol("]")) return failWith(QStringLiteral("missing ]"));
            }
            const QVariant v = parseValue();
            // The error text has to be checked because parseValue returns an invalid variant both
            // on failure and for a literal nil.
            if (!error.isEmpty()) return Predicate::falsePredicate();
            if (v.typeId() != QMetaType::QString) return failWith(QStringLiteral("CONTAINS needs a text"));
            return Predicate::contains(key, v.toString(), opts);
        }
        if (takeWord("IN")) {
            // parseValue has no syntax for list literals, so the list has to arrive as a %@
            // argument.
            const QVariant v = parseValue();
            if (!error.isEmpty()) return Predicate::falsePredicate();
            return Predicate::in(key, v.toList());
        }
        Comparison op;
        // Symbols match by prefix, so longer ones must be tried first. If < came before <=, the =
        // would be left over and parsed as part of the value.
        if (takeSymbol("==")) op = Comparison::Equal;
        else if (takeSymbol("!=") || takeSymbol("<>")) op = Comparison::NotEqual;
        else if (takeSymbol("<=") || takeSymbol("=<")) op = Comparison::LessOrEqual;
        else if (takeSymbol(">=") || takeSymbol("=>")) op = Comparison::GreaterOrEqual;
        else if (takeSymbol("<")) op = Comparison::Less;
        else if (takeSymbol(">")) op = Comparison::Greater;
        else if (takeSymbol("=")) op = Comparison::Equal;
        else return failWith(QStringLiteral("expected an operator"));
        const QVariant v = parseValue();
        if (!error.isEmpty()) return Predicate::falsePredicate();
        return Predicate::compare(key, op, v);
    }
    QString parseKeyPath() {
        skipSpace();
        if (takeSymbol("%K")) {
            // An empty key makes the caller report "expected a key path", so a missing %K argument
            // still ends in an error.
            if (argIndex >= args.size()) return {};
            return args[argIndex++].toString();
        }
        const int start = pos;
        while (pos < s.size() && (s[pos].isLetterOrNumber() || s[pos] == QLatin1Char('_') || s[pos] == QLatin1Char('.'))) ++pos;
        return s.mid(start, pos - start);
    }
    QVariant parseValue() {
        skipSpace();
        if (takeSymbol("%@")) {
            if (argIndex >= args.size()) {
                failWith(QStringLiteral("missing argument"));
                return {};
            }
            return args[argIndex++];
        }
        if (pos < s.size() && (s[pos] == QLatin1Char('"') || s[pos] == QLatin1Char('\''))) {
            const QChar quote = s[pos++];
            QString out;
            while (pos < s.size() && s[pos] != quote) {
                // A backslash makes the next character literal, which allows the quote character
                // inside the string. There are no special escapes: \n yields the letter n.
                if (s[pos] == QLatin1Char('\\') && pos + 1 < s.size()) ++pos;
                out += s[pos++];
            }
            if (pos >= s.size()) {
                failWith(QStringLiteral("unterminated string"));
                return {};
            }
            ++pos;
            return out;
        }
        if (takeWord("true") || takeWord("YES")) return true;
        if (takeWord("false") || takeWord("NO")) return false;
        if (takeWord("nil") || takeWord("NULL")) return QVariant();
        const int start = pos;
        if (pos < s.size() && (s[pos] == QLatin1Char('-') || s[pos] == QLatin1Char('+'))) ++pos;
        while (pos < s.size() && (s[pos].isDigit() || s[pos] == QLatin1Char('.'))) ++pos;
        const QString num = s.mid(start, pos - start);
        bool ok = false;
        // Whole numbers become 64-bit integers and 1.5 becomes a double. A whole number too large
        // for 64 bits fails the first conversion and falls through to double. An empty or
        // sign-only text fails both and is reported.
        if (!num.contains(QLatin1Char('.'))) {
            const qint64 i = num.toLongLong(&ok);
            if (ok) return i;
        }
        const double d = num.toDouble(&ok);
        if (ok) return d;
        failWith(QStringLiteral("expected a value"));
        return {};
    }
};

} // namespace

Predicate Predicate::format(const QString& text, const QVariantList& args, QString* error) {
    Parser p{text, args, 0, 0, {}};
    Predicate r = p.parseOr();
    // parseOr stops at the first thing it cannot continue with, so leftover text such as a stray
    // closing parenthesis has to be caught here.
    if (p.error.isEmpty() && !p.atEnd()) p.failWith(QStringLiteral("unexpected text"));
    if (!p.error.isEmpty()) {
        if (error) *error = p.error;
        // On failure the result matches nothing, and any partly built tree is dropped. A caller
        // that passes no error string cannot tell this from a text that really says
        // FALSEPREDICATE.
        return falsePredicate();
    }
    // Clearing on success lets a caller reuse one string for several calls without reading an old
    // message.
    if (error) error->clear();
    return r;
}

} // namespace store
