/*
 * Moves record assets between local files and the service by content hash, queues database
 * operations, answers for a missing account and listens for remote changes. An upload hashes the
 * files, asks which hashes the service lacks and sends just those; a download fills a cache folder
 * whose files are named by hash. The listener runs a long poll on its own thread and hands its
 * signals to the thread of its QObject.
 */
#include "Platform/Cloud/Database.h"

#include <utility>

#include "Platform/Cloud/Operations.h"
#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <chrono>

namespace ck {

namespace {
const platform::Logger& log() {
    static const platform::Logger l("Cloud");
    return l;
}

// Accepts the lowercase form that toHex() writes; uppercase digits do not match.
bool isHex64(const QString& s) {
    static const QRegularExpression re("^[0-9a-f]{64}$");
    return re.match(s).hasMatch();
}

// Visits every asset of the record's fields (lists included).
template <typename F> void forEachAsset(Record& r, F f) {
    // Works on a copy of each value and writes it back if the callback returned true for at least
    // one asset. Since set() marks the key as changed, callers have to tidy up the changed keys
    // afterwards. Lists are searched one level deep.
    for (const auto& key : r.allKeys()) {
        Value v = r.object(key);
        bool touched = false;
        if (auto* a = v.asset()) touched |= f(*a);
        if (auto* l = v.list())
            for (auto& x : *l)
                if (auto* a = x.asset()) touched |= f(*a);
        if (touched) r.set(key, v);
    }
}
} // namespace

Database::Database(std::shared_ptr<Service> service, Scope scope, QString assetCacheDir)
    : m_service(std::move(service)), m_scope(std::move(scope)), m_assetDir(std::move(assetCacheDir)) {}

void Database::add(const std::shared_ptr<DatabaseOperation>& op) {
    // The queue is made at the first add(), once even if several threads arrive together.
    std::call_once(m_queueOnce, [this] { m_queue = std::make_unique<OperationQueue>("ck.database"); });
    // Set before queueing, because the operation may start at once. shared_from_this() requires
    // that the database is already owned by a shared_ptr.
    op->database = shared_from_this();
    m_queue->addOperation(op);
}

// Fills in hash and size of each asset, then uploads what the service lacks. An unreadable file
// fails just its own record, through the returned map; a failure while asking or sending is
// reported for the whole batch through `error`, which must not be null.
std::map<RecordID, Error> Database::uploadAssets(std::vector<Record>& records, OptionalError* error) {
    std::map<RecordID, Error> failures;
    std::map<QString, QString> pathByHash;
    std::map<QString, QString> hashByPath;
    for (auto& r : records) {
        const QStringList changedBefore = r.changedKeys();
        bool bad = false;
        forEachAsset(r, [&](Asset& a) {
            const QString path = a.localPath();
            // A file used by several assets is read and hashed once.
            if (auto it = hashByPath.find(path); it != hashByPath.end()) {
                a.sha256 = it->second;
                a.size = QFileInfo(path).size();
                return true;
            }
            QFile f(path);
            if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) {
                bad = true;
                return false;
            }
            QCryptographicHash h(QCryptographicHash::Sha256);
            if (!h.addData(&f)) {
                bad = true;
                return false;
            }
            a.sha256 = QString::fromLatin1(h.result().toHex());
            a.size = f.size();
            hashByPath[path] = a.sha256;
            // Two files with equal content share one entry, so the content is sent once.
            pathByHash[a.sha256] = path;
            return true;
        });
        // Filling in the hashes is not a change of the caller's.
        if (!bad) {
            // Rebuilds the list of changed keys. If the caller changed "title" and the record also
            // holds an untouched asset in "image", hashing leaves both marked; clearing and
            // setting "title" again leaves just that one, so a save of changed keys does not carry
            // "image".
            Record restored = r;
            restored.clearChangedKeys();
            for (const auto& k : changedBefore) restored.set(k, r.object(k));
            r = restored;
        }
        if (bad) failures[r.recordID()] = Error(ErrorCode::AssetFileNotFound, "an asset file cannot be read");
    }
    if (pathByHash.empty()) return failures;
    std::vector<QString> hashes;
    for (const auto& [h, p] : pathByHash) hashes.push_back(h);
    OptionalError e;
    const auto missing = m_service->missingAssets(hashes, &e);
    if (e) {
        *error = e;
        return failures;
    }
    for (const auto& h : missing) {
        // A hash that was not among those asked for finds an empty path here, fails to open and
        // ends the upload.
        QFile f(pathByHash[h]);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = Error(ErrorCode::AssetFileNotFound, "an asset file cannot be read");
            return failures;
        }
        const QByteArray data = f.readAll();
        // The file is read a second time, so it may differ from what was hashed. Sending it anyway
        // would store content under a hash that does not belong to it.
        if (QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()) != h) {
            *error = Error(ErrorCode::AssetFileModified, "an asset file changed while it was uploaded");
            return failures;
        }
        if (auto pe = m_service->putAsset(h, data)) {
            *error = pe;
            return failures;
        }
    }
    return failures;
}

// Fills in fileURL for each asset from the cache or the service. Failures are logged, not
// returned: the record stays usable and that asset has an empty fileURL, which callers must
// expect.
void Database::downloadAssets(Record& record) {
    forEachAsset(record, [&](Asset& a) {
        // Cleared first, so a path that came with the record does not survive a failed download.
        a.fileURL.clear();
        // The hash becomes a file name below, so any other text stops here.
        if (!isHex64(a.sha256) || m_assetDir.isEmpty()) return true;
        platform::paths::makePrivateFolder(m_assetDir);
        // The file is named by the content's hash, never by anything else the server says.
        const QString path = QDir(m_assetDir).filePath(a.sha256);
        if (QFileInfo(path).size() == a.size) {
            a.fileURL = path;
            return true;
        }
        OptionalError e;
        auto data = m_service->getAsset(a.sha256, &e);
        if (!data || QString::fromLatin1(QCryptographicHash::hash(*data, QCryptographicHash::Sha256).toHex()) != a.sha256) {
            log().error("Asset download failed: %{public}@", e ? e->logDescription() : QString("content does not match"));
            return true;
        }
        // QSaveFile writes to a temporary file and renames it on commit(), so a failed or
        // interrupted write leaves no partial file under the hash. Permissions are narrowed before
        // the content is written.
        QSaveFile f(path);
        const bool opened = f.open(QIODevice::WriteOnly);
        if (opened) f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!opened || f.write(*data) != data->size() || !f.commit()) {
            log().error("Asset cache write failed");
            return true;
        }
        a.fileURL = path;
        return true;
    });
    // Writing the values back marked their keys as changed, though the caller has edited nothing
    // yet.
    record.clearChangedKeys();
}

// --- no account -------------------------------------------------------------------------------

Error UnauthenticatedService::error() { return Error(ErrorCode::NotAuthenticated, "no sync account is set up"); }

ModifyZonesResult UnauthenticatedService::modifyZones(const Scope&, const ModifyZonesRequest&) { return {{}, {}, error()}; }
FetchZonesResult UnauthenticatedService::fetchZones(const Scope&, const FetchZonesRequest&) { return {{}, error()}; }
ModifySubscriptionsResult UnauthenticatedService::modifySubscriptions(const Scope&, const ModifySubscriptionsRequest&) {
    return {{}, {}, error()};
}
FetchSubscriptionsResult UnauthenticatedService::fetchSubscriptions(const Scope&, const FetchSubscriptionsRequest&) { return {{}, error()}; }
DatabaseChangesResult UnauthenticatedService::databaseChanges(const Scope&, const DatabaseChangesRequest&) {
    DatabaseChangesResult r;
    r.error = error();
    return r;
}
ZoneChangesResult UnauthenticatedService::zoneChanges(const Scope&, const ZoneChangesRequest&) {
    ZoneChangesResult r;
    r.error = error();
    return r;
}
ModifyRecordsResult UnauthenticatedService::modifyRecords(const Scope&, const ModifyRecordsRequest&) { return {{}, {}, error()}; }
FetchRecordsResult UnauthenticatedService::fetchRecords(const Scope&, const FetchRecordsRequest&) { return {{}, error()}; }
QueryResult UnauthenticatedService::query(const Scope&, const QueryRequest&) { return {{}, {}, error()}; }
// An empty list alone would mean that nothing needs uploading, so callers must look at the error
// first.
std::vector<QString> UnauthenticatedService::missingAssets(const std::vector<QString>&, OptionalError* e) {
    if (e) *e = error();
    return {};
}
OptionalError UnauthenticatedService::putAsset(const QString&, const QByteArray&) { return error(); }
std::optional<QByteArray> UnauthenticatedService::getAsset(const QString&, OptionalError* e) {
    if (e) *e = error();
    return std::nullopt;
}
KeyValueResult UnauthenticatedService::getValues(const QString&) { return {{}, error()}; }
KeyValueResult UnauthenticatedService::setValues(const QString&, const std::map<QString, QJsonValue>&) { return {{}, error()}; }
// Returns at once instead of waiting, so the pause in PushListener::loop() is what keeps the
// listener from spinning.
WaitResult UnauthenticatedService::waitForChanges(const Scope&, qint64, int, const std::atomic<bool>*) {
    WaitResult r;
    r.error = error();
    return r;
}

// --- push -------------------------------------------------------------------------------------

PushListener::PushListener(std::shared_ptr<Database> database, QObject* parent) : QObject(parent), m_database(std::move(database)) {}

// Destroying a std::thread that is still joinable ends the program, so the thread is joined first.
PushListener::~PushListener() { stop(); }

void PushListener::start() {
    // The exchange makes a second start() do nothing while a thread is running.
    if (m_running.exchange(true)) return;
    m_stopping = false;
    m_thread = std::thread([this] { loop(); });
}

void PushListener::stop() {
    if (!m_running.exchange(false)) return;
    // The long poll receives this flag and can end early; the join then waits for the loop to
    // leave. Must not be called on the listener's own thread, which would be joining itself.
    m_stopping = true;
    if (m_thread.joinable()) m_thread.join();
}

void PushListener::loop() {
    // Moves on after a successful wait only, so a retry asks from the same position as the attempt
    // that failed.
    qint64 since = -1;
    int backoffMs = 1000;
    enum class State { unknown, listening, failed } state = State::unknown;
    while (m_running) {
        const WaitResult r = m_database->service().waitForChanges(m_database->scope(), since, m_pollMs, &m_stopping);
        // A wait cut short by stop() is not reported as a failure.
        if (!m_running) break;
        if (r.error) {
            // Signals mark a change of state: ten failures in a row emit listeningFailed() once,
            // and the next success emits listening() once.
            if (state != State::failed) {
                state = State::failed;
                const Error error = *r.error;
                QMetaObject::invokeMethod(this, [this, error] { emit listeningFailed(error); }, Qt::QueuedConnection);
            }
            // Not signed in, server down: wait a while, then listen again.
            const int wait = r.error->retryAfterSeconds() ? int(*r.error->retryAfterSeconds() * 1000) : backoffMs;
            backoffMs = std::min(backoffMs * 2, 60000);
            // Sleeping in slices of 50 ms lets stop() finish quickly even during a pause of a
            // minute.
            for (int slept = 0; slept < wait && m_running; slept += 50) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        backoffMs = 1000;
        if (state != State::listening) {
            state = State::listening;
            QMetaObject::invokeMethod(this, [this] { emit listening(); }, Qt::QueuedConnection);
        }
        if (r.changed && r.subscribed) {
            QMetaObject::invokeMethod(this, [this] { emit remoteNotification(); }, Qt::QueuedConnection);
        }
        since = r.seq;
    }
}

} // namespace ck
