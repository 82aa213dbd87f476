/*
 * Evaluates queries over records held in memory and cuts the result into pages. The first page
 * filters and sorts the entries and stores them in a QueryCursor::State; later pages read that
 * stored list from an offset and ignore the records passed in. Predicates are small trees made by
 * the static factories, which fill just the members their kind needs. compareNumeric stands apart
 * from the query path and orders version texts.
 */
#include "SystemMessageKit/Query.h"

#include <algorithm>

namespace sysmsg {

// Not changed once a cursor holds it. Successive cursors share one matched list and differ in
// offset, so a new page does not copy the records.
struct QueryCursor::State {
    std::shared_ptr<const std::vector<RecordEntry>> matched; // sorted, errors first
    size_t offset = 0;
    std::optional<QStringList> desiredKeys;
};

// evaluate and description read m_values.front(), so this kind must hold exactly one value, as set
// here.
Predicate Predicate::contains(QString field, QString value) {
    Predicate p(Kind::contains);
    p.m_field = std::move(field);
    p.m_values = {std::move(value)};
    return p;
}

Predicate Predicate::in(QString field, QStringList values) {
    Predicate p(Kind::in);
    p.m_field = std::move(field);
    p.m_values = std::move(values);
    return p;
}

Predicate Predicate::greaterThan(QString field, QDateTime date) {
    Predicate p(Kind::greaterThan);
    p.m_field = std::move(field);
    p.m_date = std::move(date);
    return p;
}

Predicate Predicate::andPredicate(std::vector<Predicate> subpredicates) {
    Predicate p(Kind::andPredicate);
    p.m_sub = std::move(subpredicates);
    return p;
}

// A field that is missing or of another type gives false rather than an error.
bool Predicate::evaluate(const MessageRecord& r) const {
    switch (m_kind) {
    case Kind::truePredicate: return true;
    case Kind::contains: {
        const QVariant v = r.value(m_field);
        // Compares whole list items: "2.4" does not match a list holding just "2.4.1".
        if (v.typeId() == QMetaType::QStringList) return v.toStringList().contains(m_values.front());
        return v.typeId() == QMetaType::QString && v.toString() == m_values.front();
    }
    case Kind::in: {
        const auto s = r.string(m_field);
        return s && m_values.contains(*s);
    }
    case Kind::greaterThan: {
        const auto d = r.date(m_field);
        // Strictly later, so a record dated exactly m_date is left out.
        return d && *d > m_date;
    }
    case Kind::andPredicate:
        // An empty list of subpredicates is true for any record.
        return std::all_of(m_sub.begin(), m_sub.end(), [&](const Predicate& p) { return p.evaluate(r); });
    }
    return false;
}

// Text for logs; evaluate does not use it.
QString Predicate::description() const {
    auto quoted = [](const QString& s) { return "\"" + QString(s).replace("\"", "\\\"") + "\""; };
    switch (m_kind) {
    case Kind::truePredicate: return QStringLiteral("TRUEPREDICATE");
    case Kind::contains: return m_field + " CONTAINS " + quoted(m_values.front());
    case Kind::in: {
        QStringList q;
        for (const QString& v : m_values) q << quoted(v);
        return m_field + " IN {" + q.join(", ") + "}";
    }
    case Kind::greaterThan: return m_field + " > CAST(" + m_date.toUTC().toString(Qt::ISODateWithMs) + ")";
    case Kind::andPredicate: {
        QStringList parts;
        for (const Predicate& p : m_sub) parts << p.description();
        return parts.join(" AND ");
    }
    }
    return {};
}

QString Query::description() const {
    QStringList sorts;
    for (const SortDescriptor& s : sortDescriptors) sorts << "(" + s.key + ", " + (s.ascending ? "ascending" : "descending") + ")";
    return "<Query: recordType=" + recordType + ", predicate=" + predicate.description() + ", sortDescriptors=[" +
           sorts.join(", ") + "]>";
}

// Walks both texts together, taking a run of digits as one number wherever both have one. "2.10"
// against "2.9" comes down to "10" against "9", and the longer run wins, giving 1. "2.04" and
// "2.4" are equal, while "2.4" is less than "2.4.0" because it ends first. Runs are compared as
// text, so long ones cannot overflow.
int compareNumeric(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            // Compare the digit runs by value: drop leading zeros, then longer is larger.
            QStringView da = QStringView(a).mid(i, ei - i), db = QStringView(b).mid(j, ej - j);
            while (da.size() > 1 && da.front() == '0') da = da.mid(1);
            while (db.size() > 1 && db.front() == '0') db = db.mid(1);
            if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0) return c < 0 ? -1 : 1;
            // Equal runs may differ in length through leading zeros, so each index jumps to the
            // end of its own run.
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

namespace {

int compareValues(const QVariant& a, const QVariant& b) {
    // Missing values sort first, as the smallest.
    if (!a.isValid() || !b.isValid()) return a.isValid() - b.isValid();
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // Values that QVariant cannot order count as equal and leave the decision to the next sort
    // key.
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less) return -1;
    if (o == QPartialOrdering::Greater) return 1;
    return 0;
}

// Keeps the name and type whatever the keys are. A requested field the record lacks is left out,
// not added empty; an empty key list yields no fields.
MessageRecord project(const MessageRecord& r, const std::optional<QStringList>& keys) {
    if (!keys) return r;
    MessageRecord out{r.recordName, r.recordType, {}};
    for (const QString& k : *keys)
        if (r.fields.contains(k)) out.fields.insert(k, r.fields.value(k));
    return out;
}

} // namespace

void QueryEngine::runPage(QueryOperation& op, const std::vector<RecordEntry>& all, int defaultPageSize) {
    std::shared_ptr<const QueryCursor::State> state;
    if (op.cursor) {
        state = op.cursor->state();
    } else if (op.query) {
        auto fresh = std::make_shared<QueryCursor::State>();
        auto entries = std::make_shared<std::vector<RecordEntry>>();
        std::vector<MessageRecord> matched;
        for (const RecordEntry& e : all) {
            // An unreadable entry has no known type, so it is kept for whichever type is asked
            // for.
            if (!e) entries->push_back(e);
            else if (e->recordType == op.query->recordType && op.query->predicate.evaluate(*e)) matched.push_back(*e);
        }
        const auto& sorts = op.query->sortDescriptors;
        // The first key that differs decides. Full ties keep the source's order, as does a query
        // without sort keys.
        std::stable_sort(matched.begin(), matched.end(), [&](const MessageRecord& a, const MessageRecord& b) {
            for (const SortDescriptor& s : sorts) {
                const int c = compareValues(a.value(s.key), b.value(s.key));
                if (c != 0) return s.ascending ? c < 0 : c > 0;
            }
            return false;
        });
        for (auto& r : matched) entries->push_back(std::move(r));
        fresh->matched = std::move(entries);
        fresh->desiredKeys = op.desiredKeys;
        state = fresh;
    } else {
        if (op.queryResultBlock) op.queryResultBlock(DatabaseError{QStringLiteral("The query operation has no query")});
        return;
    }
    // Later pages keep the first page's keys; desiredKeys set on a cursor operation has no effect.
    const std::optional<QStringList> keys = op.cursor ? state->desiredKeys : op.desiredKeys;
    // At least 1, so a page moves forward whenever entries remain.
    const size_t pageSize = size_t(std::max(1, op.resultsLimit > 0 ? op.resultsLimit : defaultPageSize));
    const std::vector<RecordEntry>& matched = *state->matched;
    // With 250 entries and a page size of 100 the pages cover 0 to 99, 100 to 199 and 200 to 249.
    // Error entries count towards the size.
    const size_t end = std::min(matched.size(), state->offset + pageSize);
    for (size_t i = state->offset; i < end; ++i) {
        const RecordEntry& e = matched[i];
        if (op.recordMatchedBlock) {
            if (e) op.recordMatchedBlock(e->recordName, project(*e, keys));
            else op.recordMatchedBlock(QString(), e);
        }
    }
    std::optional<QueryCursor> next;
    // A page that ends exactly at the last entry gives no cursor, so no empty page follows.
    if (end < matched.size()) {
        auto more = std::make_shared<QueryCursor::State>(*state);
        more->offset = end;
        more->desiredKeys = keys;
        next = QueryCursor(std::move(more));
    }
    // Comes after the page's records, since receivers take it as the end of the page.
    if (op.queryResultBlock) op.queryResultBlock(next);
}

} // namespace sysmsg
