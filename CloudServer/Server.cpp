/*
 * Serves the cloud engine over HTTP/1.1, with or without TLS, on Qt's event loop. Bytes from a
 * socket go through the connection's parser in onReadable(); a finished request is decoded and
 * authenticated in handle(), which calls the engine and answers through respond() or its wrappers.
 * A notification request may be parked as a waiter instead: its connection reads no further
 * request until finishWaiter() answers, on a change or at the deadline. m_connections owns the
 * connections and others hold raw pointers, so closeConnection() drops the waiters first and
 * deferred work looks its pointer up in the list.
 */
#include "CloudServer/Server.h"

#include "Platform/Core/Logger.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace cloudd {

namespace {
const platform::Logger& log() {
    static const platform::Logger l("CloudServer");
    return l;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

bool isLoopback(const QHostAddress& a) { return a.isLoopback(); }
} // namespace

// Lives in m_connections from onNewConnection() until closeConnection(). The timer is a child of
// the socket and goes with it; the QPointer turns null once the socket is deleted.
struct Server::Connection {
    QPointer<QTcpSocket> socket;
    RequestParser parser;
    QTimer* idle = nullptr;
    bool waiting = false; // a long poll holds the answer
    bool closeAfterResponse = false;
    bool needNext = false; // a finished request was handled; the parser must move on
    explicit Connection(Limits l) : parser(l) {}
};

// One parked notification request. owner is 0 for the public database and the caller's account ID
// otherwise, and is compared with the owner in a change notice. since is the sequence the client
// already has: a greater one, or the passing of deadlineMs, brings the answer.
struct Server::Waiter {
    Connection* connection;
    ck::Caller caller;
    ck::Scope scope;
    qint64 owner;
    qint64 since;
    qint64 deadlineMs;
};

Server::Server(std::shared_ptr<ck::Engine> engine, ServerOptions options, QObject* parent)
    : QObject(parent), m_engine(std::move(engine)), m_options(std::move(options)) {
    // Whatever thread the engine calls the observer on, the queued call carries copies over to
    // this object's thread, where waiters and sockets are used without locks.
    m_observer = m_engine->addChangeObserver([this](qint64 owner, const QString& container, ck::DatabaseScope db, qint64) {
        QMetaObject::invokeMethod(this, [this, owner, container, db] { onDatabaseChanged(owner, container, db); }, Qt::QueuedConnection);
    });
    m_sweep = new QTimer(this);
    // Deadlines are checked at this interval, so a long poll that times out is answered up to
    // about 200 ms late.
    m_sweep->setInterval(200);
    connect(m_sweep, &QTimer::timeout, this, &Server::sweepWaiters);
    m_sweep->start();
}

Server::~Server() {
    // Comes first so that no new notices are posted while the connections are torn down.
    m_engine->removeChangeObserver(m_observer);
    // Aborting a socket tells its disconnect handler, which would drop the connection from the
    // list being walked: the list is taken first and the handlers let go.
    m_waiters.clear();
    std::list<std::unique_ptr<Connection>> connections;
    connections.swap(m_connections);
    for (auto& c : connections)
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->abort();
        }
}

// On failure returns false with the reason in *why, which must not be null. Giving just one of the
// two TLS files is an error, not a fallback to plain HTTP.
bool Server::listen(QString* why) {
    const bool tls = !m_options.tlsCertFile.isEmpty() || !m_options.tlsKeyFile.isEmpty();
    if (tls && (m_options.tlsCertFile.isEmpty() || m_options.tlsKeyFile.isEmpty())) {
        *why = "TLS needs both --tls-cert and --tls-key";
        return false;
    }
    // Without TLS, bearer tokens would cross the network in clear text, so plain HTTP is limited
    // to loopback addresses.
    if (!tls && !isLoopback(m_options.address)) {
        *why = QString("refusing to listen on %1 without TLS: give --tls-cert and --tls-key, or listen on 127.0.0.1")
                   .arg(m_options.address.toString());
        return false;
    }
    if (tls) {
        QFile cf(m_options.tlsCertFile), kf(m_options.tlsKeyFile);
        if (!cf.open(QIODevice::ReadOnly) || !kf.open(QIODevice::ReadOnly)) {
            *why = "cannot read the TLS certificate or key";
            return false;
        }
        const auto certs = QSslCertificate::fromData(cf.readAll(), QSsl::Pem);
        // QSslKey has to be told the algorithm, so RSA is tried first and then EC. The seek(0) is
        // needed because the first readAll() left the file at its end.
        m_key = QSslKey(kf.readAll(), QSsl::Rsa, QSsl::Pem);
        if (m_key.isNull()) {
            kf.seek(0);
            m_key = QSslKey(kf.readAll(), QSsl::Ec, QSsl::Pem);
        }
        if (certs.isEmpty() || m_key.isNull()) {
            *why = "the TLS certificate or key is not valid PEM";
            return false;
        }
        m_cert = certs.first();
        auto* ssl = new QSslServer(this);
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificateChain(certs);
        conf.setPrivateKey(m_key);
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        conf.setProtocol(QSsl::TlsV1_2OrLater);
        ssl->setSslConfiguration(conf);
        ssl->setHandshakeTimeout(10000);
        m_server = ssl;
    } else {
        m_server = new QTcpServer(this);
    }
    m_server->setMaxPendingConnections(64);
    // This signal comes once a socket is in the pending queue. With QSslServer, newConnection can
    // come before the TLS handshake is over, when there is nothing to take yet.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &Server::onNewConnection);
    if (!m_server->listen(m_options.address, m_options.port)) {
        *why = QString("cannot listen on %1:%2: %3").arg(m_options.address.toString()).arg(m_options.port).arg(m_server->errorString());
        return false;
    }
    return true;
}

quint16 Server::port() const { return m_server ? m_server->serverPort() : 0; }
QString Server::address() const { return m_server ? m_server->serverAddress().toString() : QString(); }

void Server::onNewConnection() {
    while (m_server->hasPendingConnections()) {
        QTcpSocket* s = m_server->nextPendingConnection();
        if (!s) return;
        // Over the cap a socket is dropped without an HTTP answer: with maxConnections at 2, a
        // third one is aborted.
        if (int(m_connections.size()) >= m_options.maxConnections) {
            s->abort();
            s->deleteLater();
            continue;
        }
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1); // answers go out at once
        auto conn = std::make_unique<Connection>(m_options.limits);
        Connection* c = conn.get();
        c->socket = s;
        c->idle = new QTimer(s);
        c->idle->setSingleShot(true);
        c->idle->setInterval(m_options.idleTimeoutMs);
        // A long poll may outlast the idle limit, so the timeout is ignored while waiting;
        // finishWaiter() starts the timer again.
        connect(c->idle, &QTimer::timeout, this, [this, c] {
            if (!c->waiting) closeConnection(c);
        });
        c->idle->start();
        connect(s, &QTcpSocket::readyRead, this, [this, c] { onReadable(c); });
        connect(s, &QTcpSocket::disconnected, this, [this, c] { closeConnection(c); });
        m_connections.push_back(std::move(conn));
        // Bytes that came in before readyRead was connected might raise no further signal.
        if (s->bytesAvailable()) onReadable(c);
    }
}

// Ends the life of c: erasing the list entry frees it, so the caller must not use it afterwards.
// Waiters go first because they hold the raw pointer. If c is no longer in the list, the pointer
// is only compared and not followed.
void Server::closeConnection(Connection* c) {
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        if (it->connection == c) it = m_waiters.erase(it);
        else ++it;
    }
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->get() != c) continue;
        if (c->socket) {
            // Our handlers are cut off first, or the disconnected signal would call this method
            // again for the same connection.
            c->socket->disconnect(this);
            c->socket->disconnectFromHost();
            c->socket->deleteLater();
        }
        m_connections.erase(it);
        return;
    }
}

void Server::onReadable(Connection* c) {
    if (!c->socket) return;
    c->idle->start();
    if (c->waiting) {
        // A client that sends more while its long poll waits: keep the bytes for later.
        return;
    }
    RequestParser::State state;
    // The parser still holds the request handled last, and next() moves it on. New bytes are only
    // appended before that, so they line up behind the ones left over.
    if (c->needNext) {
        c->parser.append(c->socket->readAll());
        c->needNext = false;
        state = c->parser.next();
    } else {
        state = c->parser.feed(c->socket->readAll());
    }
    // If two requests arrive in one packet, the first Done is handled, next() finds the second in
    // the leftover bytes, and the loop ends on NeedMore. If the first is a long poll, the loop
    // stops with needNext still set, and the second is taken up after finishWaiter() has answered.
    while (state == RequestParser::State::Done) {
        const HttpRequest req = c->parser.request();
        c->closeAfterResponse = !req.keepAlive;
        c->needNext = true;
        handle(c, req);
        if (c->waiting || !c->socket || c->closeAfterResponse) return;
        c->needNext = false;
        state = c->parser.next();
    }
    if (state == RequestParser::State::Failed) {
        // After a parse error there is no telling where the next request starts, so the connection
        // closes once the error is sent.
        c->closeAfterResponse = true;
        const int status = c->parser.failureStatus();
        respondError(c, status, ck::Error(status == 413 ? ck::ErrorCode::LimitExceeded : ck::ErrorCode::InvalidArguments, c->parser.failureReason()));
    }
}

void Server::respond(Connection* c, int status, const QByteArray& body, const QByteArray& contentType,
                     const QList<QPair<QByteArray, QByteArray>>& extraHeaders) {
    if (!c->socket) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " " + reasonPhrase(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    for (const auto& [k, v] : extraHeaders) out += k + ": " + v + "\r\n";
    if (c->closeAfterResponse) out += "Connection: close\r\n";
    out += "\r\n";
    c->socket->write(out);
    c->socket->write(body);
    if (c->closeAfterResponse) {
        Connection* conn = c;
        // Closing waits for a later turn of the event loop because onReadable() and finishWaiter()
        // still use c after respond() returns. By then the connection may already be closed, so
        // the pointer is looked up before it is used.
        QTimer::singleShot(0, this, [this, conn] {
            for (auto& x : m_connections)
                if (x.get() == conn) {
                    if (conn->socket) conn->socket->flush();
                    closeConnection(conn);
                    return;
                }
        });
    }
}

void Server::respondError(Connection* c, int status, const ck::Error& e) {
    QList<QPair<QByteArray, QByteArray>> headers;
    // Retry-After takes whole seconds, rounded up so that the client does not come back too early:
    // 1.2 becomes 2.
    if (e.retryAfterSeconds())
        headers.append(qMakePair(QByteArray("Retry-After"), QByteArray::number(qint64(std::ceil(*e.retryAfterSeconds())))));
    if (status == 401) headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
    respond(c, status, json(QJsonObject{{"error", e.toJson()}}), "application/json", headers);
}

// Three errors become an HTTP status: rate limiting 429, unavailable 503, not authenticated 401.
// With any other error, or none, the answer is 200 with result as given.
void Server::respondResult(Connection* c, const QJsonObject& result, const ck::OptionalError& error) {
    if (error && error->is(ck::ErrorCode::RequestRateLimited)) return respondError(c, 429, *error);
    if (error && error->is(ck::ErrorCode::ServiceUnavailable)) return respondError(c, 503, *error);
    if (error && error->is(ck::ErrorCode::NotAuthenticated)) return respondError(c, 401, *error);
    respond(c, 200, json(result));
}

namespace {
template <typename Req> bool decodeInto(const QJsonObject& o, Req* r, QString* why) { return ck::wire::decode(o, r, why); }
} // namespace

void Server::handle(Connection* c, const HttpRequest& r) {
    auto decoded = decodeCall(r, m_options.limits);
    if (auto* e = std::get_if<DecodeError>(&decoded)) {
        respondError(c, e->status, ck::Error(ck::ErrorCode(e->code), e->reason));
        return;
    }
    Call call = std::get<Call>(decoded);
    // Health is answered before the token check, so a probe needs no account.
    if (call.kind == Call::Kind::Health) {
        respond(c, 200, json(QJsonObject{{"ok", true}}));
        return;
    }
    const QByteArray auth = r.headers.value("authorization");
    std::optional<qint64> account;
    // The prefix with its space is 7 bytes long, so "Bearer abc" leaves "abc". A missing header or
    // another scheme leaves account empty and ends in the 401 below.
    if (auth.startsWith("Bearer ")) account = m_engine->authenticate(QString::fromUtf8(auth.mid(7).trimmed()));
    if (!account) {
        respondError(c, 401, ck::Error(ck::ErrorCode::NotAuthenticated, "a valid bearer token is needed"));
        return;
    }
    const ck::Caller caller{*account, false};
    QString why;
    auto bad = [&](const QString& reason) { respondError(c, 400, ck::Error(ck::ErrorCode::InvalidArguments, reason)); };

    switch (call.kind) {
    case Call::Kind::Database: {
        const auto& s = call.scope;
        const auto& m = call.method;
// A matching name decodes the body, calls the engine and returns from handle(), so getting past
// the last one means that the method is unknown. A body that does not decode gives a 400 with the
// decoder's reason.
#define QM_CALL(METHOD_NAME, REQ, FN)                                                  \
    if (m == METHOD_NAME) {                                                            \
        REQ req;                                                                       \
        if (!decodeInto(call.json, &req, &why)) return bad(why);                       \
        const auto res = m_engine->FN(caller, s, req);                                 \
        return respondResult(c, ck::wire::encode(res), res.error);                     \
    }
        QM_CALL("zones:modify", ck::ModifyZonesRequest, modifyZones)
        QM_CALL("zones:fetch", ck::FetchZonesRequest, fetchZones)
        QM_CALL("subscriptions:modify", ck::ModifySubscriptionsRequest, modifySubscriptions)
        QM_CALL("subscriptions:fetch", ck::FetchSubscriptionsRequest, fetchSubscriptions)
        QM_CALL("changes:database", ck::DatabaseChangesRequest, databaseChanges)
        QM_CALL("changes:zone", ck::ZoneChangesRequest, zoneChanges)
        if (m == "records:modify") {
            ck::ModifyRecordsRequest req;
            if (!decodeInto(call.json, &req, &why)) return bad(why);
            const auto res = m_engine->modifyRecords(caller, s, req);
            // Saved as sent: the client has the fields, it needs the system fields only.
            const bool asSent = req.policy != ck::SavePolicy::ChangedKeys;
            return respondResult(c, asSent ? ck::wire::encodeSystemFieldsOnly(res) : ck::wire::encode(res), res.error);
        }
        QM_CALL("records:fetch", ck::FetchRecordsRequest, fetchRecords)
        QM_CALL("records:query", ck::QueryRequest, query)
#undef QM_CALL
        return bad("no such method");
    }
    case Call::Kind::AssetsMissing: {
        std::vector<QString> hashes;
        const QJsonArray a = call.json.value("hashes").toArray();
        if (a.size() > 1000) return bad("too many hashes");
        for (const auto& v : a) hashes.push_back(v.toString());
        ck::OptionalError e;
        const auto missing = m_engine->missingAssets(caller, hashes, &e);
        QJsonArray out;
        for (const auto& h : missing) out.append(h);
        return respondResult(c, QJsonObject{{"missing", out}}, e);
    }
    case Call::Kind::AssetPut: {
        const auto e = m_engine->putAsset(caller, call.sha256, r.body);
        // Rate limiting and unavailability go on to respondResult() for their 429 or 503. Other
        // errors get their status here: 413 for a limit, 401 for authentication, 400 for the rest.
        if (e && !e->is(ck::ErrorCode::RequestRateLimited) && !e->is(ck::ErrorCode::ServiceUnavailable))
            return respondError(c, e->is(ck::ErrorCode::LimitExceeded) ? 413 : (e->is(ck::ErrorCode::NotAuthenticated) ? 401 : 400), *e);
        return respondResult(c, QJsonObject{}, e);
    }
    case Call::Kind::AssetGet: {
        ck::OptionalError e;
        auto data = m_engine->getAsset(caller, call.sha256, &e);
        if (!data) {
            log().info("Asset not served: %{public}@", e ? e->logDescription() : QString("unknown"));
            // Temporary errors keep their 429 or 503, so a client can tell them from an asset that
            // is not there. Anything else becomes a 404, with AssetNotAvailable when the engine
            // gave no reason.
            if (e && (e->is(ck::ErrorCode::RequestRateLimited) || e->is(ck::ErrorCode::ServiceUnavailable))) return respondResult(c, {}, e);
            return respondError(c, 404, e.value_or(ck::Error(ck::ErrorCode::AssetNotAvailable)));
        }
        return respond(c, 200, *data, "application/octet-stream");
    }
    case Call::Kind::ValuesGet:
    case Call::Kind::ValuesSet: {
        ck::KeyValueResult res;
        if (call.kind == Call::Kind::ValuesGet) res = m_engine->getValues(caller, call.container);
        else {
            std::map<QString, QJsonValue> values;
            const QJsonObject v = call.json.value("values").toObject();
            for (auto it = v.begin(); it != v.end(); ++it) values[it.key()] = it.value();
            res = m_engine->setValues(caller, call.container, values);
        }
        QJsonObject out;
        for (const auto& [k, v] : res.values) out[k] = v;
        QJsonObject body{{"values", out}};
        if (res.error) body["error"] = res.error->toJson();
        return respondResult(c, body, res.error);
    }
    case Call::Kind::Notifications: {
        const qint64 seq = m_engine->changeSequence(caller, call.scope);
        auto probe = m_engine->waitForChanges(caller, call.scope, seq, 0); // access check without waiting
        if (probe.error) return respondResult(c, QJsonObject{{"error", probe.error->toJson()}}, probe.error);
        // A client that has 41 while the sequence stands at 42 is answered at once; one that has
        // 42 waits. A negative since skips this test, and the waiter then counts from the current
        // sequence.
        if (call.since >= 0 && seq > call.since) {
            return respond(c, 200, json(QJsonObject{{"seq", double(seq)}, {"changed", true},
                                                  {"subscribed", m_engine->hasPushSubscription(caller, call.scope)}}));
        }
        Waiter w{c, caller, call.scope, call.scope.database == ck::DatabaseScope::Public ? 0 : caller.accountID,
                 call.since >= 0 ? call.since : seq, QDateTime::currentMSecsSinceEpoch() + call.timeoutMs};
        // A change that lands after seq was read is not missed: its notice is queued to this
        // thread and runs after handle() has returned, when the waiter is in the list.
        c->waiting = true;
        m_waiters.push_back(w);
        return;
    }
    case Call::Kind::TestFault: {
        if (!m_options.testFaults) return respondError(c, 404, ck::Error(ck::ErrorCode::InvalidArguments, "no such endpoint"));
        const QJsonObject o = call.json;
        const ck::Scope scope{o.value("container").toString("iCloud.app.quillmar.Quillmar"), ck::DatabaseScope::Private};
        if (call.method == "fault") {
            ck::Fault f;
            // A missing or unknown kind means FailNext. With the defaults below, an empty object
            // makes a single ServiceUnavailable fault.
            const QString kind = o.value("kind").toString("failNext");
            f.kind = kind == "failItems" ? ck::Fault::Kind::FailItems
                     : kind == "accountState" ? ck::Fault::Kind::AccountState
                                              : ck::Fault::Kind::FailNext;
            f.count = o.value("count").toInt(1);
            f.code = o.value("code").toInt(int(ck::ErrorCode::ServiceUnavailable));
            if (o.value("retryAfter").isDouble()) f.retryAfter = o.value("retryAfter").toDouble();
            f.operation = o.value("operation").toString();
            for (const auto& n : o.value("names").toArray()) f.recordNames << n.toString();
            f.accountID = caller.accountID; // a test only ever breaks its own account
            m_engine->injectFault(f);
        } else if (call.method == "expire") {
            std::optional<ck::ZoneID> zone;
            if (o.contains("zone")) zone = ck::ZoneID(o.value("zone").toString());
            m_engine->expireTokens(caller.accountID, scope, zone);
        } else if (call.method == "userDeleteZone") {
            m_engine->userDeleteZone(caller.accountID, scope, ck::ZoneID(o.value("zone").toString()));
        } else if (call.method == "clear") {
            m_engine->clearFaults();
        } else {
            return bad("no such test call");
        }
        return respond(c, 200, json(QJsonObject{{"ok", true}}));
    }
    case Call::Kind::Health: break;
    }
    bad("no such endpoint");
}

// Answers one parked request, after a change or a timeout; the client tells the two apart by
// "changed". The fields are copied first because erase() destroys the waiter. Iterators to other
// entries of the std::list stay valid, which the calling loops rely on.
void Server::finishWaiter(std::list<Waiter>::iterator it) {
    Connection* c = it->connection;
    const ck::Caller caller = it->caller;
    const ck::Scope scope = it->scope;
    const qint64 since = it->since;
    m_waiters.erase(it);
    c->waiting = false;
    const qint64 seq = m_engine->changeSequence(caller, scope);
    const bool changed = seq > since;
    respond(c, 200, json(QJsonObject{{"seq", double(seq)}, {"changed", changed},
                                   {"subscribed", changed && m_engine->hasPushSubscription(caller, scope)}}));
    c->idle->start();
    // Requests that arrived meanwhile.
    if (c->socket && !c->closeAfterResponse) {
        // The next request may already sit complete in the parser's buffer with no readyRead to
        // come, so onReadable() is called by hand. Deferring it keeps it from adding or erasing
        // waiters inside the loops that call this method.
        Connection* conn = c;
        QTimer::singleShot(0, this, [this, conn] {
            for (auto& x : m_connections)
                if (x.get() == conn) return onReadable(conn);
        });
    }
}

void Server::onDatabaseChanged(qint64 owner, const QString& container, ck::DatabaseScope db) {
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        auto next = std::next(it);
        // A negative owner concerns all waiters, whatever their scope; those whose sequence has
        // not moved still go on waiting.
        const bool concerned = owner < 0 || (it->owner == owner && it->scope.container == container && it->scope.database == db);
        // Notices can come twice (our own NOTIFY comes back); answer only real changes.
        if (concerned && m_engine->changeSequence(it->caller, it->scope) > it->since) finishWaiter(it);
        it = next;
    }
}

void Server::sweepWaiters() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        auto next = std::next(it);
        // A change whose notice never arrived is still reported here, since finishWaiter() reads
        // the sequence afresh.
        if (it->deadlineMs <= now) finishWaiter(it);
        it = next;
    }
}

} // namespace cloudd
