#pragma once
// The public message database: where the publisher's messages come from.
//
//  - FolderDatabase: a folder of JSON files (one record, a list of records, or
//    {"records": [...]}) - offline use and tests.
//  - HttpsFeedDatabase: a JSON feed at an https address: pages {"records": [...],
//    "continuationMarker": "..."}, the next page asked for with ?continuationMarker=...; plain
//    http, other hosts and oversized answers are refused.
//  - UnconfiguredDatabase: no address configured; every query fails.
//
// Queries run on what the source holds when the first page is asked for; later pages of the same
// query come from that snapshot. Completions run on the main thread. A database must outlive the
// operations added to it.

#include "SystemMessageKit/Query.h"

#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace sysmsg {

class PublicDatabase {
public:
    virtual ~PublicDatabase();

    // Runs one page of the operation, later, on the main thread.
    void add(std::shared_ptr<QueryOperation> operation);

    // Every record of a query over all its pages, in order; the completion runs once, on the
    // main thread. A record that cannot be read ends the query with its error.
    void performQueryOperation(std::shared_ptr<QueryOperation> operation,
                               std::function<void(const Result<std::vector<MessageRecord>>&)> completion);

    int pageSize() const { return m_pageSize; }
    void setPageSize(int n) { m_pageSize = n > 0 ? n : 1; }

protected:
    using LoadCompletion = std::function<void(const Result<std::vector<RecordEntry>>&)>;
    // Every record the source holds (unreadable ones as errors); the completion may run at once.
    virtual void loadRecords(const QString& recordType, LoadCompletion completion) = 0;

private:
    int m_pageSize = 100;
};

class FolderDatabase : public PublicDatabase {
public:
    explicit FolderDatabase(QString folder) : m_folder(std::move(folder)) {}

protected:
    void loadRecords(const QString& recordType, LoadCompletion completion) override;

private:
    QString m_folder;
};

class HttpsFeedDatabase : public PublicDatabase {
public:
    explicit HttpsFeedDatabase(QUrl feed);
    ~HttpsFeedDatabase() override;

    // Certificate authorities trusted beside the system's (a test server's own, for instance).
    void addCaCertificates(const QList<QSslCertificate>& certificates);

    static constexpr qint64 kMaxPageBytes = 4 << 20;
    static constexpr int kMaxFeedPages = 100;

protected:
    void loadRecords(const QString& recordType, LoadCompletion completion) override;

private:
    struct Load;
    void fetch(std::shared_ptr<Load> load);

    QUrl m_feed;
    QList<QSslCertificate> m_extraCas;
    QNetworkAccessManager* m_network = nullptr;
};

class UnconfiguredDatabase : public PublicDatabase {
protected:
    void loadRecords(const QString& recordType, LoadCompletion completion) override;
};

// The records of a JSON document: one record, an array of records, or {"records": [...]}.
Result<std::vector<RecordEntry>> parseRecordDocument(const QByteArray& json, const QString& origin);

} // namespace sysmsg
