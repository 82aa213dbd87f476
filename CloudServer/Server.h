#pragma once
// quillmar-cloudd's server: the engine behind HTTP/1.1 and JSON.
//
// Every request names its account by its bearer token (401 and code 9 without a good one); an
// account only ever reaches its own private databases, its assets and its values, and reads the
// public database. Notifications are long polls: the answer comes when the database changes or
// the wait ends. With TLS (certificate and key) it serves https; without, it listens on
// loopback only.

#include "CloudServer/HttpRequest.h"
#include "Platform/Cloud/Engine.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <list>
#include <memory>

class QTcpSocket;
class QTimer;

namespace cloudd {

struct ServerOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8452;
    QString tlsCertFile, tlsKeyFile;
    bool testFaults = false; // the /v1/_test endpoints
    Limits limits;
    int maxConnections = 256;
    int idleTimeoutMs = 60000;
};

class Server : public QObject {
    Q_OBJECT
public:
    Server(std::shared_ptr<ck::Engine> engine, ServerOptions options, QObject* parent = nullptr);
    ~Server() override;

    // Starts listening; false and a reason when it cannot (a non-loopback address without TLS,
    // an unreadable certificate, a port in use).
    bool listen(QString* why);
    quint16 port() const;
    QString address() const;

private:
    struct Connection;
    struct Waiter;
    void onNewConnection();
    void onReadable(Connection* c);
    void handle(Connection* c, const HttpRequest& r);
    void respond(Connection* c, int status, const QByteArray& body, const QByteArray& contentType = "application/json",
                 const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {});
    void respondError(Connection* c, int status, const ck::Error& e);
    void respondResult(Connection* c, const QJsonObject& result, const ck::OptionalError& error);
    void closeConnection(Connection* c);
    void onDatabaseChanged(qint64 owner, const QString& container, ck::DatabaseScope db);
    void finishWaiter(std::list<Waiter>::iterator it);
    void sweepWaiters();

    std::shared_ptr<ck::Engine> m_engine;
    ServerOptions m_options;
    QTcpServer* m_server = nullptr;
    std::list<std::unique_ptr<Connection>> m_connections;
    std::list<Waiter> m_waiters;
    QTimer* m_sweep = nullptr;
    int m_observer = 0;
    QSslCertificate m_cert;
    QSslKey m_key;
};

} // namespace cloudd
