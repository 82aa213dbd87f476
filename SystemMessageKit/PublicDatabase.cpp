/*
 * Loads message records from a folder or an https feed and hands them to queries page by page. add
 * queues the work on the main thread, asks the concrete database's loadRecords for the entries,
 * then lets QueryEngine::runPage filter, sort and deliver one page. performQueryOperation chains
 * such pages through QueryRun, following cursors until none comes back or an error turns up.
 * Folder and feed share parseRecordDocument, so both accept the same JSON shapes. The feed joins
 * its own pages before a query sees them; they are unrelated to query pages.
 */
#include "SystemMessageKit/PublicDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrlQuery>


namespace sysmsg {

namespace {

// Queues f for the application's event loop, so it does not run inside the caller. Without an
// application object f is dropped.
void onMain(std::function<void()> f) {
    if (QCoreApplication* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

// A bad entry becomes an error in its own place instead of failing the list: [record, 5, record]
// gives three entries, the second an error.
Result<std::vector<RecordEntry>> recordsOf(const QJsonArray& array, const QString& origin) {
    std::vector<RecordEntry> out;
    for (const QJsonValue& v : array) {
        if (!v.isObject()) {
            out.push_back(DatabaseError{origin + ": an entry is not a record"});
            continue;
        }
        out.push_back(MessageRecord::fromJson(v.toObject()));
    }
    return out;
}

} // namespace

// Fails only when the document as a whole is unusable; a single record that cannot be read still
// gives a list, with one error entry. origin is the prefix of the error texts.
Result<std::vector<RecordEntry>> parseRecordDocument(const QByteArray& json, const QString& origin) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError) return DatabaseError{origin + ": " + err.errorString()};
    if (doc.isArray()) return recordsOf(doc.array(), origin);
    const QJsonObject o = doc.object();
    // The key's presence decides, not its type: {"records": {}} is an error and is not tried as a
    // single record.
    if (o.contains("records")) {
        if (!o.value("records").isArray()) return DatabaseError{origin + ": \"records\" is not a list"};
        return recordsOf(o.value("records").toArray(), origin);
    }
    return std::vector<RecordEntry>{MessageRecord::fromJson(o)};
}

PublicDatabase::~PublicDatabase() = default;

void PublicDatabase::add(std::shared_ptr<QueryOperation> op) {
    // A page from a cursor needs no load: it continues the snapshot of its first page.
    if (op->cursor) {
        onMain([this, op] { QueryEngine::runPage(*op, {}, m_pageSize); });
        return;
    }
    const QString type = op->query ? op->query->recordType : QString();
    onMain([this, op, type] {
        loadRecords(type, [this, op](const Result<std::vector<RecordEntry>>& all) {
            // loadRecords may complete inside its own call, so the page is queued once more to
            // keep the blocks out of the source's code. The result is captured by copy because the
            // reference ends with the callback.
            onMain([this, op, all] {
                if (!all) {
                    if (op->queryResultBlock) op->queryResultBlock(all.error());
                    return;
                }
                QueryEngine::runPage(*op, *all, m_pageSize);
            });
        });
    });
}

namespace {

// One run of performQueryOperation over all pages.
struct QueryRun : std::enable_shared_from_this<QueryRun> {
    // Not owned; it is used again for further pages and must live until the completion has run.
    PublicDatabase* database = nullptr;
    std::vector<MessageRecord> records;
    // The first unreadable record. Once set, later records are skipped and the end of the page
    // reports it.
    std::optional<DatabaseError> recordError;
    bool completed = false;
    std::function<void(const Result<std::vector<MessageRecord>>&)> completion;

    void complete(const Result<std::vector<MessageRecord>>& r) {
        if (completed) return; // whatever arrives later is ignored
        completed = true;
        // Moved out first, so the callback and what it captured are released on return even while
        // an operation still holds the run.
        auto done = std::move(completion);
        done(r);
    }

    // Sets both blocks of op, replacing the caller's, and starts its page. The blocks own the run,
    // which is what keeps it alive between pages. With 250 readable matches and a page size of
    // 100, three operations add 100, 100 and 50 records.
    void startPage(const std::shared_ptr<QueryOperation>& op) {
        auto self = shared_from_this();
        op->recordMatchedBlock = [self](const QString&, const RecordEntry& e) {
            if (self->completed || self->recordError) return;
            if (e) self->records.push_back(*e);
            else self->recordError = e.error();
        };
        // A shared pointer here would make op own itself through its own block and never be freed.
        std::weak_ptr<QueryOperation> weakOp = op;
        op->queryResultBlock = [self, weakOp](const Result<std::optional<QueryCursor>>& result) {
            if (self->recordError) return self->complete(*self->recordError);
            if (!result) return self->complete(result.error());
            if (!*result) return self->complete(self->records);
            auto next = std::make_shared<QueryOperation>(**result);
            // The cursor carries the desired keys but not the limit, so the limit is copied from
            // page to page.
            if (auto op = weakOp.lock()) next->resultsLimit = op->resultsLimit;
            self->startPage(next);
        };
        database->add(op);
    }
};

} // namespace

void PublicDatabase::performQueryOperation(std::shared_ptr<QueryOperation> operation,
                                           std::function<void(const Result<std::vector<MessageRecord>>&)> completion) {
    auto run = std::make_shared<QueryRun>();
    run->database = this;
    run->completion = std::move(completion);
    run->startPage(operation);
}

// --- Folder ------------------------------------------------------------------------------------

void FolderDatabase::loadRecords(const QString&, LoadCompletion completion) {
    const QDir dir(m_folder);
    if (!dir.exists()) return completion(DatabaseError{QStringLiteral("The message folder %1 does not exist").arg(m_folder)});
    std::vector<RecordEntry> all;
    // Name order gives ties in a later sort a repeatable order.
    for (const QFileInfo& fi : dir.entryInfoList({"*.json"}, QDir::Files, QDir::Name)) {
        QFile f(fi.absoluteFilePath());
        // The size is tested before opening, so an oversized file is not read into memory. The
        // loop goes on after a bad file, leaving one error entry for it.
        if (fi.size() > HttpsFeedDatabase::kMaxPageBytes || !f.open(QIODevice::ReadOnly)) {
            all.push_back(DatabaseError{fi.fileName() + ": cannot be read"});
            continue;
        }
        const auto records = parseRecordDocument(f.readAll(), fi.fileName());
        if (!records) {
            all.push_back(records.error());
            continue;
        }
        all.insert(all.end(), records->begin(), records->end());
    }
    completion(all);
}

// --- HTTPS feed --------------------------------------------------------------------------------

struct HttpsFeedDatabase::Load {
    QString recordType;
    LoadCompletion completion;
    std::vector<RecordEntry> records;
    // The marker sent with the latest request, empty for the first page.
    QString marker;
    int pages = 0;
};

HttpsFeedDatabase::HttpsFeedDatabase(QUrl feed) : m_feed(std::move(feed)) {}

// Replies are children of the manager, so unfinished ones are deleted with it, and their handlers
// with them.
HttpsFeedDatabase::~HttpsFeedDatabase() { delete m_network; }

void HttpsFeedDatabase::addCaCertificates(const QList<QSslCertificate>& certificates) { m_extraCas += certificates; }

void HttpsFeedDatabase::loadRecords(const QString& recordType, LoadCompletion completion) {
    if (!m_feed.isValid() || m_feed.scheme() != "https" || m_feed.host().isEmpty())
        return completion(DatabaseError{QStringLiteral("The message feed must be an https address")});
    auto load = std::make_shared<Load>();
    load->recordType = recordType;
    load->completion = std::move(completion);
    fetch(load);
}

// Requests one feed page and calls itself from the finished handler for the next. When a later
// page fails, the records gathered so far are dropped: a load delivers the whole feed or an error.
void HttpsFeedDatabase::fetch(std::shared_ptr<Load> load) {
    if (!m_network) m_network = new QNetworkAccessManager;
    QUrl url = m_feed;
    QUrlQuery query(url);
    // Replaces these two parameters and keeps others from the configured address:
    // ?channel=a&recordType=x becomes ?channel=a&recordType=ReleaseNote.
    query.removeAllQueryItems("recordType");
    query.removeAllQueryItems("continuationMarker");
    query.addQueryItem("recordType", load->recordType);
    if (!load->marker.isEmpty()) query.addQueryItem("continuationMarker", load->marker);
    url.setQuery(query);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(30000);
    request.setRawHeader("Accept", "application/json");
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!m_extraCas.isEmpty()) ssl.setCaCertificates(ssl.caCertificates() + m_extraCas);
    request.setSslConfiguration(ssl);

    QNetworkReply* reply = m_network->get(request);
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64 total) {
        // total is -1 while the size is unknown, so the received count is tested too. A page of
        // exactly 4194304 bytes passes.
        if (received > kMaxPageBytes || total > kMaxPageBytes) {
            *tooLarge = true;
            // abort() leads to finished, so the flag must be set before it; otherwise the handler
            // would report a cancelled request.
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, load, tooLarge] {
        reply->deleteLater();
        const QString origin = reply->url().adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString();
        if (*tooLarge) return load->completion(DatabaseError{origin + ": the answer is too large"});
        if (reply->error() != QNetworkReply::NoError) return load->completion(DatabaseError{origin + ": " + reply->errorString()});
        if (reply->url().scheme() != "https") return load->completion(DatabaseError{origin + ": not an https answer"});
        const QByteArray body = reply->readAll();
        auto parsed = parseRecordDocument(body, origin);
        if (!parsed) return load->completion(parsed.error());
        load->records.insert(load->records.end(), parsed->begin(), parsed->end());
        // Parsed again because parseRecordDocument does not return the marker. A plain array has
        // none and so ends the feed.
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        const QString marker = doc.isObject() ? doc.object().value("continuationMarker").toString() : QString();
        if (marker.isEmpty()) return load->completion(load->records);
        // A feed of 100 pages passes, as its last page has no marker; a marker on the 100th page
        // is an error. A repeated marker fails at once, while longer loops run into the page
        // limit.
        if (++load->pages >= kMaxFeedPages || marker == load->marker)
            return load->completion(DatabaseError{origin + ": the feed does not end"});
        load->marker = marker;
        fetch(load);
    });
}

void UnconfiguredDatabase::loadRecords(const QString&, LoadCompletion completion) {
    completion(DatabaseError{QStringLiteral("No system message feed is configured")});
}

} // namespace sysmsg
