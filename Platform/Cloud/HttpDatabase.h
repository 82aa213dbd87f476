#pragma once
// The cloud database over HTTP: a quillmar-cloudd server, reached with QNetworkAccessManager.
//
// Every call is one HTTP/1.1 request with a JSON body and the account's bearer token; it blocks
// the calling thread (an operation's) until the answer, a timeout or a cancel. Answers map to
// errors as the service's would:
//   401                     -> 9 notAuthenticated
//   429 + Retry-After       -> 7 requestRateLimited with retryAfterSeconds
//   503 + Retry-After       -> 6 serviceUnavailable with retryAfterSeconds
//   refused, reset, timeout -> 4 networkFailure;  no route, host not found -> 3 networkUnavailable
//   other failures          -> the error in the body, else 15 serverRejectedRequest
//
// Endpoints (all under /v1):
//   POST db/<container>/<private|public>/<method>   method: zones:modify, zones:fetch,
//        subscriptions:modify, subscriptions:fetch, changes:database, changes:zone,
//        records:modify, records:fetch, records:query
//   POST assets:missing  {"hashes": [...]} -> {"missing": [...]}
//   PUT/GET assets/<sha256>
//   GET/POST kv/<container>  {"values": {...}}
//   GET notifications/<container>/<private|public>?since=N&timeout=MS (long poll)

#include "Platform/Cloud/Database.h"

#include <QSslCertificate>
#include <QUrl>

#include <memory>

namespace ck {

class HttpService : public Service {
public:
    // The server's base address (http://127.0.0.1:8452) and the account's token.
    HttpService(QUrl server, QString token);
    ~HttpService() override;

    // Seconds a request may take before it fails with 4 (long polls get their own wait on top).
    void setTimeoutSeconds(int s);
    // Certificates trusted besides the system's (a server with a certificate of its own).
    void setTrustedCertificates(const QList<QSslCertificate>& certificates);

    ModifyZonesResult modifyZones(const Scope&, const ModifyZonesRequest&) override;
    FetchZonesResult fetchZones(const Scope&, const FetchZonesRequest&) override;
    ModifySubscriptionsResult modifySubscriptions(const Scope&, const ModifySubscriptionsRequest&) override;
    FetchSubscriptionsResult fetchSubscriptions(const Scope&, const FetchSubscriptionsRequest&) override;
    DatabaseChangesResult databaseChanges(const Scope&, const DatabaseChangesRequest&) override;
    ZoneChangesResult zoneChanges(const Scope&, const ZoneChangesRequest&) override;
    ModifyRecordsResult modifyRecords(const Scope&, const ModifyRecordsRequest&) override;
    FetchRecordsResult fetchRecords(const Scope&, const FetchRecordsRequest&) override;
    QueryResult query(const Scope&, const QueryRequest&) override;
    std::vector<QString> missingAssets(const std::vector<QString>& sha256, OptionalError* error) override;
    OptionalError putAsset(const QString& sha256, const QByteArray& data) override;
    std::optional<QByteArray> getAsset(const QString& sha256, OptionalError* error) override;
    KeyValueResult getValues(const QString& container) override;
    KeyValueResult setValues(const QString& container, const std::map<QString, QJsonValue>& values) override;
    WaitResult waitForChanges(const Scope&, qint64 since, int timeoutMs, const std::atomic<bool>* cancel) override;

    struct Reply {
        int status = 0;
        QByteArray body;
        OptionalError error; // transport or HTTP-level failure, already mapped
    };
    // One request (for tests and the admin tools): method, path under /v1, body.
    Reply call(const QByteArray& method, const QString& path, const QByteArray& body, int timeoutMs = -1,
               const QByteArray& contentType = "application/json", const std::atomic<bool>* cancel = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A container whose databases talk to the server.
class Container;
std::shared_ptr<Container> makeHttpContainer(const QString& identifier, const QUrl& server, const QString& token,
                                             const QString& assetCacheDir = {});

} // namespace ck
