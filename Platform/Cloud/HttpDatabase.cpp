/*
 * Turns each Service call into one blocking HTTP request. The typed methods build a path and a
 * body and go through call(), which hands the request to a worker thread that owns the network
 * manager, then waits on a shared State until the finished handler there fills in the reply.
 * Transport failures and HTTP statuses become an Error inside call(), so the methods above it test
 * reply.error before they decode the body. The server address and token are fixed at construction;
 * the timeout and the extra certificates may change between requests.
 */
#include "Platform/Cloud/HttpDatabase.h"

#include "Platform/Cloud/Container.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
#include <QUrlQuery>

#include <condition_variable>
#include <mutex>
#include <set>

namespace ck {

namespace {
// Cap on one reply's body: 300 * 1024 * 1024 = 314,572,800 bytes. The progress handler in call()
// aborts a reply that goes past it, so that a runaway answer cannot fill the memory.
constexpr qint64 kMaxReplyBytes = 300LL * 1024 * 1024;

// timedOut is tested first because a transfer timeout arrives as a cancelled reply, which the
// switch would report as a general connection failure. Codes not listed, a refused connection
// among them, take the default.
Error networkError(QNetworkReply::NetworkError e, bool timedOut) {
    if (timedOut) return Error(ErrorCode::NetworkFailure, "the server did not answer in time");
    switch (e) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return Error(ErrorCode::NetworkUnavailable, "the network is not available");
    case QNetworkReply::SslHandshakeFailedError:
        return Error(ErrorCode::NetworkFailure, "the server's certificate was not accepted");
    default: return Error(ErrorCode::NetworkFailure, "the connection to the server failed");
    }
}

// Accepts both forms of the header: "120" gives 120 seconds, and a date gives the seconds left
// until then, or 0 once it has passed. A number counts from 0 to just below 604800, seven days; a
// value that fits neither form gives nullopt.
std::optional<double> retryAfterHeader(const QByteArray& v) {
    bool ok = false;
    const double s = v.trimmed().toDouble(&ok);
    if (ok && s >= 0 && s < 86400 * 7) return s;
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(v.trimmed()), Qt::RFC2822Date);
    if (when.isValid()) return std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(when));
    return std::nullopt;
}

// Also encodes "/" and "?", so a name stays one path segment and cannot shift the point where
// call() splits off the query: "a/b" becomes "a%2Fb".
QString enc(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }
} // namespace

// Anchor for the worker thread: functors invoked on this object run there. The manager is created,
// used and deleted on that thread, as Qt requires.
class HttpWorker : public QObject {
public:
    QNetworkAccessManager* nam = nullptr;
};

struct HttpService::Impl {
    QUrl server;
    QByteArray auth;
    // Atomic because calling threads read it while setTimeoutSeconds() may write; server and auth
    // are written in the constructor alone and need no lock.
    std::atomic<int> timeoutSeconds{60};
    std::mutex tlsMutex;
    QList<QSslCertificate> trusted;
    QThread thread;
    HttpWorker* worker = nullptr;
};

HttpService::HttpService(QUrl server, QString token) : d(std::make_unique<Impl>()) {
    d->server = std::move(server);
    d->auth = "Bearer " + token.toUtf8();
    d->worker = new HttpWorker;
    d->worker->moveToThread(&d->thread);
    d->thread.setObjectName("ck.http");
    d->thread.start();
    // Blocks until the manager exists, so call() does not find nam null.
    QMetaObject::invokeMethod(d->worker, [w = d->worker] { w->nam = new QNetworkAccessManager(w); }, Qt::BlockingQueuedConnection);
}

HttpService::~HttpService() {
    // Deletes the worker, and the manager as its child, on their own thread while its event loop
    // still runs. The thread must then have ended before Impl destroys the QThread. Running this
    // destructor on the worker thread would deadlock.
    QMetaObject::invokeMethod(d->worker, [w = d->worker] { delete w; }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

void HttpService::setTimeoutSeconds(int s) { d->timeoutSeconds = std::max(1, s); }

void HttpService::setTrustedCertificates(const QList<QSslCertificate>& certificates) {
    std::lock_guard l(d->tlsMutex);
    d->trusted = certificates;
}

// Builds the request on the calling thread, posts it to the worker and sleeps until State is done.
// It must not be called on the worker thread, which would then wait for a reply that it has to
// deliver itself. Several threads may call at once, as each call has its own State.
HttpService::Reply HttpService::call(const QByteArray& method, const QString& path, const QByteArray& body, int timeoutMs,
                                     const QByteArray& contentType, const std::atomic<bool>* cancel) {
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::atomic<bool> cancelled{false};
        QPointer<QNetworkReply> pending;
        Reply reply;
    };
    // Held by this call and by the lambdas given to the worker, so a reply that finishes after the
    // wait below has given up still writes to a live State.
    auto st = std::make_shared<State>();
    if (timeoutMs < 0) timeoutMs = d->timeoutSeconds * 1000;
    QUrl url = d->server;
    // Drops a trailing slash so that the join does not double it: server paths "/api" and "/api/"
    // both lead to "/api/v1/...".
    const QString base = url.path().endsWith('/') ? url.path().chopped(1) : url.path();
    const int q = path.indexOf('?');
    // Names in the path are already percent-encoded, and StrictMode keeps those sequences as they
    // are. The query is cut off first because setPath() would take the "?" as part of the path.
    url.setPath(base + "/v1/" + (q < 0 ? path : path.left(q)), QUrl::StrictMode);
    if (q >= 0) url.setQuery(path.mid(q + 1));
    QNetworkRequest req(url);
    req.setRawHeader("Authorization", d->auth);
    req.setRawHeader("Accept", "application/json");
    if (!body.isEmpty() || method != "GET") req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    req.setTransferTimeout(timeoutMs);
    // Redirects are not followed: a 3xx status is handled like other statuses that are not 200,
    // and the token is not sent on to another address.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    {
        std::lock_guard l(d->tlsMutex);
        if (!d->trusted.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificates(d->trusted);
            req.setSslConfiguration(tls);
        }
    }

    QMetaObject::invokeMethod(d->worker, [w = d->worker, st, req, method, body] {
        QNetworkReply* reply = w->nam->sendCustomRequest(req, method, body);
        // Touched on the worker thread alone, so it needs no lock. The QPointer turns null when
        // the reply is deleted, which makes a late cancel do nothing.
        st->pending = reply;
        if (st->cancelled) reply->abort();
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 got, qint64) {
            if (got > kMaxReplyBytes) reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [st, reply] {
            Reply r;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Looked at first because an abort and a timeout both end with OperationCanceledError;
            // this flag tells them apart.
            if (st->cancelled) {
                r.error = Error(ErrorCode::OperationCancelled, "the operation was cancelled");
            } else if (status.isValid() && reply->error() != QNetworkReply::OperationCanceledError) {
                // Qt sets reply->error() for HTTP error statuses too, so a valid status takes
                // precedence here. An aborted reply is excluded above because it may have received
                // its status before it ended.
                r.status = status.toInt();
                r.body = reply->readAll();
                if (r.status == 401) r.error = Error(ErrorCode::NotAuthenticated, "the server did not accept the account's token");
                else if (r.status == 429 || r.status == 503) {
                    Error e(r.status == 429 ? ErrorCode::RequestRateLimited : ErrorCode::ServiceUnavailable,
                            r.status == 429 ? "too many requests" : "the service is unavailable");
                    // A numeric retryAfter in the body overrides the header: header 30 and body
                    // 12.5 give 12.5. With neither, the error carries no delay.
                    std::optional<double> after = retryAfterHeader(reply->rawHeader("Retry-After"));
                    const QJsonObject o = QJsonDocument::fromJson(r.body).object();
                    if (o.value("error").toObject().value("retryAfter").isDouble())
                        after = o.value("error").toObject().value("retryAfter").toDouble();
                    e.setRetryAfterSeconds(after);
                    r.error = e;
                } else if (r.status != 200) {
                    const auto o = QJsonDocument::fromJson(r.body).object();
                    auto e = Error::fromJson(o.value("error").toObject());
                    r.error = e ? *e : Error(ErrorCode::ServerRejectedRequest, QString("the server answered %1").arg(r.status));
                }
            } else {
                // A transfer timeout ends the reply as cancelled.
                const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError;
                r.error = networkError(reply->error(), timedOut);
            }
            reply->deleteLater();
            std::lock_guard l(st->m);
            st->reply = std::move(r);
            st->done = true;
            st->cv.notify_all();
        });
    });

    // The wait ends 15 seconds after the transfer timeout, so 75 seconds for the default of 60.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs + 15000);
    std::unique_lock l(st->m);
    while (!st->done) {
        // The caller's cancel flag cannot signal cv, so the loop wakes at least every 100 ms to
        // look at it. After a cancel it goes on waiting, since the finished handler writes the
        // cancelled reply.
        st->cv.wait_for(l, std::chrono::milliseconds(100));
        if (st->done) break;
        if (cancel && *cancel && !st->cancelled) {
            st->cancelled = true;
            QMetaObject::invokeMethod(d->worker, [st] {
                if (st->pending) st->pending->abort();
            });
        }
        // The transfer timeout ends the reply; this only guards against a lost worker.
        if (std::chrono::steady_clock::now() > guard) {
            Reply r;
            r.error = Error(ErrorCode::NetworkFailure, "the server did not answer in time");
            return r;
        }
    }
    return st->reply;
}

namespace {
QString dbPath(const Scope& s, const char* method) {
    return "db/" + enc(s.container) + "/" + wire::scopeName(s.database) + "/" + method;
}

// One JSON call: the decoded answer, or the answer with its error set.
template <typename Res, typename Req> Res jsonCall(HttpService& h, const Scope& s, const char* method, const Req& req) {
    Res res;
    const auto reply = h.call("POST", dbPath(s, method), QJsonDocument(wire::encode(req)).toJson(QJsonDocument::Compact));
    if (reply.error) {
        res.error = reply.error;
        return res;
    }
    QJsonParseError pe;
    const auto doc = QJsonDocument::fromJson(reply.body, &pe);
    QString why;
    // Kept apart from res, so that a decode that fails halfway returns none of the fields it had
    // filled.
    Res decoded;
    if (pe.error != QJsonParseError::NoError || !doc.isObject() || !wire::decode(doc.object(), &decoded, &why)) {
        res.error = Error(ErrorCode::ServerRejectedRequest, "the server's answer could not be read");
        return res;
    }
    return decoded;
}
} // namespace

ModifyZonesResult HttpService::modifyZones(const Scope& s, const ModifyZonesRequest& r) { return jsonCall<ModifyZonesResult>(*this, s, "zones:modify", r); }
FetchZonesResult HttpService::fetchZones(const Scope& s, const FetchZonesRequest& r) { return jsonCall<FetchZonesResult>(*this, s, "zones:fetch", r); }
ModifySubscriptionsResult HttpService::modifySubscriptions(const Scope& s, const ModifySubscriptionsRequest& r) {
    return jsonCall<ModifySubscriptionsResult>(*this, s, "subscriptions:modify", r);
}
FetchSubscriptionsResult HttpService::fetchSubscriptions(const Scope& s, const FetchSubscriptionsRequest& r) {
    return jsonCall<FetchSubscriptionsResult>(*this, s, "subscriptions:fetch", r);
}
DatabaseChangesResult HttpService::databaseChanges(const Scope& s, const DatabaseChangesRequest& r) {
    return jsonCall<DatabaseChangesResult>(*this, s, "changes:database", r);
}
ZoneChangesResult HttpService::zoneChanges(const Scope& s, const ZoneChangesRequest& r) {
    return jsonCall<ZoneChangesResult>(*this, s, "changes:zone", r);
}
ModifyRecordsResult HttpService::modifyRecords(const Scope& s, const ModifyRecordsRequest& r) {
    ModifyRecordsResult res;
    // Does the same as jsonCall(), except that this decode also needs the request.
    const auto reply = call("POST", dbPath(s, "records:modify"), QJsonDocument(wire::encode(r)).toJson(QJsonDocument::Compact));
    if (reply.error) {
        res.error = reply.error;
        return res;
    }
    QJsonParseError pe;
    const auto doc = QJsonDocument::fromJson(reply.body, &pe);
    QString why;
    ModifyRecordsResult decoded;
    if (pe.error != QJsonParseError::NoError || !doc.isObject() || !wire::decode(doc.object(), r, &decoded, &why)) {
        res.error = Error(ErrorCode::ServerRejectedRequest, "the server's answer could not be read");
        return res;
    }
    return decoded;
}
FetchRecordsResult HttpService::fetchRecords(const Scope& s, const FetchRecordsRequest& r) {
    return jsonCall<FetchRecordsResult>(*this, s, "records:fetch", r);
}
QueryResult HttpService::query(const Scope& s, const QueryRequest& r) { return jsonCall<QueryResult>(*this, s, "records:query", r); }

std::vector<QString> HttpService::missingAssets(const std::vector<QString>& hashes, OptionalError* error) {
    QJsonArray a;
    for (const auto& h : hashes) a.append(h);
    const auto reply = call("POST", "assets:missing", QJsonDocument(QJsonObject{{"hashes", a}}).toJson(QJsonDocument::Compact));
    std::vector<QString> out;
    if (reply.error) {
        *error = reply.error;
        return out;
    }
    // Hashes that were not asked for are dropped: asked a and b, answered b and c, the result is
    // b.
    const std::set<QString> asked(hashes.begin(), hashes.end());
    for (const auto& v : QJsonDocument::fromJson(reply.body).object().value("missing").toArray())
        if (asked.count(v.toString())) out.push_back(v.toString());
    return out;
}

OptionalError HttpService::putAsset(const QString& sha256, const QByteArray& data) {
    // Large assets get more time, one millisecond per 1000 bytes: with the 60-second default,
    // 120,000,000 bytes get 120 seconds, while 5,000,000 stay at 60.
    return call("PUT", "assets/" + enc(sha256), data, std::max(d->timeoutSeconds * 1000, int(data.size() / 1000)), "application/octet-stream").error;
}

std::optional<QByteArray> HttpService::getAsset(const QString& sha256, OptionalError* error) {
    auto reply = call("GET", "assets/" + enc(sha256), {});
    if (reply.error) {
        *error = reply.error;
        return std::nullopt;
    }
    return reply.body;
}

// Reading and writing values share this, as both answers carry a "values" object.
static KeyValueResult kvFrom(const HttpService::Reply& reply) {
    KeyValueResult r;
    if (reply.error) {
        r.error = reply.error;
        return r;
    }
    const QJsonObject v = QJsonDocument::fromJson(reply.body).object().value("values").toObject();
    for (auto it = v.begin(); it != v.end(); ++it) r.values[it.key()] = it.value();
    return r;
}

KeyValueResult HttpService::getValues(const QString& container) { return kvFrom(call("GET", "kv/" + enc(container), {})); }

KeyValueResult HttpService::setValues(const QString& container, const std::map<QString, QJsonValue>& values) {
    QJsonObject v;
    for (const auto& [k, x] : values) v[k] = x;
    return kvFrom(call("POST", "kv/" + enc(container), QJsonDocument(QJsonObject{{"values", v}}).toJson(QJsonDocument::Compact)));
}

WaitResult HttpService::waitForChanges(const Scope& s, qint64 since, int timeoutMs, const std::atomic<bool>* cancel) {
    WaitResult w;
    const QString path = QString("notifications/%1/%2?since=%3&timeout=%4").arg(enc(s.container), wire::scopeName(s.database)).arg(since).arg(timeoutMs);
    // The server may hold the request for timeoutMs, so the normal timeout is added on top: a
    // 30,000 ms poll gets 90,000 ms with the default.
    const auto reply = call("GET", path, {}, timeoutMs + d->timeoutSeconds * 1000, "application/json", cancel);
    if (reply.error) {
        w.error = reply.error;
        return w;
    }
    const QJsonObject o = QJsonDocument::fromJson(reply.body).object();
    // JSON numbers are doubles, so seq is exact up to 2^53.
    w.seq = qint64(o.value("seq").toDouble());
    w.changed = o.value("changed").toBool();
    w.subscribed = o.value("subscribed").toBool();
    return w;
}

std::shared_ptr<Container> makeHttpContainer(const QString& identifier, const QUrl& server, const QString& token, const QString& assetCacheDir) {
    // Each container made here gets its own HttpService, and so its own worker thread.
    return std::make_shared<Container>(identifier, std::make_shared<HttpService>(server, token), assetCacheDir);
}

} // namespace ck
