#pragma once
// The request side of a small HTTP/1.1 server: an incremental parser with hard caps (header
// size and count, body size), and the decoder that turns a request into a call of the cloud
// database (endpoint, scope, JSON body checked for depth). Outside input throughout: every
// failure is a status and an error code, never a crash.

#include "Platform/Cloud/Wire.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace cloudd {

struct HttpRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QString path;      // decoded path
    QMap<QString, QString> query;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    bool keepAlive = true;
};

struct Limits {
    int maxHeaderBytes = 32 * 1024;
    int maxHeaders = 100;
    qint64 maxJsonBody = 8 * 1024 * 1024;
    qint64 maxAssetBody = 100LL * 1024 * 1024;
    int maxJsonDepth = 32;
};

class RequestParser {
public:
    enum class State { NeedMore, Done, Failed };
    explicit RequestParser(Limits limits = {}) : m_limits(limits) {}
    // Feeds bytes; Done leaves the request in request() and keeps any bytes after it for the
    // next request (call next()).
    State feed(const QByteArray& bytes);
    // Keeps bytes for later without parsing (while a finished request is being answered).
    void append(const QByteArray& bytes) { m_buffer.append(bytes); }
    const HttpRequest& request() const { return m_request; }
    int failureStatus() const { return m_failStatus; }
    QString failureReason() const { return m_failReason; }
    // Starts on the next request with the bytes left over.
    State next();

private:
    State fail(int status, const QString& why);
    State parse();

    Limits m_limits;
    QByteArray m_buffer;
    HttpRequest m_request;
    bool m_haveHead = false;
    qint64 m_bodyLength = 0;
    int m_failStatus = 400;
    QString m_failReason;
};

// What a request asks of the database.
struct Call {
    enum class Kind {
        Database,    // a database method: scope + method + JSON body
        AssetsMissing,
        AssetPut,
        AssetGet,
        ValuesGet,
        ValuesSet,
        Notifications,
        TestFault, // only with --test-faults
        Health,
    };
    Kind kind = Kind::Health;
    ck::Scope scope;
    QString method; // "records:modify" ...
    QString sha256;
    QString container;
    QJsonObject json;
    qint64 since = -1;
    int timeoutMs = 25000;
};

struct DecodeError {
    int status = 400;
    int code = int(ck::ErrorCode::InvalidArguments);
    QString reason;
};

// The call a parsed request makes, or why it makes none.
std::variant<Call, DecodeError> decodeCall(const HttpRequest& r, const Limits& limits = {});
// Nesting depth of a JSON text (objects and arrays), counted outside strings; -1 when the
// brackets do not match.
int jsonDepth(const QByteArray& json);
// Parses a JSON object body with the depth cap.
std::optional<QJsonObject> parseJsonBody(const QByteArray& body, int maxDepth, QString* why);

} // namespace cloudd
