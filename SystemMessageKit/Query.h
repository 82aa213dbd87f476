#pragma once
// Queries over message records: a small predicate tree, sort order, and query operations that
// deliver their records page by page.

#include "SystemMessageKit/MessageRecord.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sysmsg {

class Predicate {
public:
    enum class Kind { truePredicate, contains, in, greaterThan, andPredicate };

    static Predicate truePredicate() { return Predicate(Kind::truePredicate); }
    // "<field> contains <value>": a list field holding the text (a text field equal to it).
    static Predicate contains(QString field, QString value);
    // "<field> in { <values> }"
    static Predicate in(QString field, QStringList values);
    // "<field> > <date>"
    static Predicate greaterThan(QString field, QDateTime date);
    static Predicate andPredicate(std::vector<Predicate> subpredicates);

    bool evaluate(const MessageRecord& record) const;
    QString description() const;
    Kind kind() const { return m_kind; }
    const std::vector<Predicate>& subpredicates() const { return m_sub; }

private:
    explicit Predicate(Kind k) : m_kind(k) {}
    Kind m_kind;
    QString m_field;
    QStringList m_values;
    QDateTime m_date;
    std::vector<Predicate> m_sub;
};

struct SortDescriptor {
    QString key;
    bool ascending = true;
};

struct Query {
    QString recordType;
    Predicate predicate = Predicate::truePredicate();
    std::vector<SortDescriptor> sortDescriptors;
    QString description() const;
};

// Where a query's next page starts.
class QueryCursor {
public:
    struct State;
    explicit QueryCursor(std::shared_ptr<const State> state) : m_state(std::move(state)) {}
    const std::shared_ptr<const State>& state() const { return m_state; }

private:
    std::shared_ptr<const State> m_state;
};

class QueryOperation {
public:
    explicit QueryOperation(Query q) : query(std::move(q)) {}
    explicit QueryOperation(QueryCursor c) : cursor(std::move(c)) {}

    std::optional<Query> query;
    std::optional<QueryCursor> cursor;
    // The fields to fetch; none: all.
    std::optional<QStringList> desiredKeys;
    // Records per page; 0: the database's page size.
    int resultsLimit = 0;

    // Each record of the page in order, or the error of a record that could not be read.
    std::function<void(const QString& recordName, const RecordEntry& entry)> recordMatchedBlock;
    // The end of the page: the cursor of the next page (none after the last), or the error.
    std::function<void(const Result<std::optional<QueryCursor>>& result)> queryResultBlock;
};

// Runs a query over every record there is: the matching ones sorted, then one page of them.
// Unreadable entries are reported at the start of the first page.
struct QueryEngine {
    static void runPage(QueryOperation& operation, const std::vector<RecordEntry>& allRecords, int defaultPageSize);
};

// Compares the numbers in two texts as numbers ("2.10" > "2.9"), everything else by character.
int compareNumeric(const QString& a, const QString& b);

} // namespace sysmsg
