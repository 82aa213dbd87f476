/*
 * Turns bytes from a connection into HTTP requests, and a finished request into a typed call or an
 * error with its HTTP status. RequestParser gathers input until a head and its body are complete;
 * once a request has been taken, next() must be called to start on the following one. decodeCall()
 * then matches path and method to an endpoint and reads the JSON body where the endpoint has one.
 * Sizes, header count and nesting depth are checked against limits along the way.
 */
#include "CloudServer/HttpRequest.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace cloudd {

// Keeps the status and reason for the caller; returning the state lets each check fail in one
// statement.
RequestParser::State RequestParser::fail(int status, const QString& why) {
    m_failStatus = status;
    m_failReason = why;
    return State::Failed;
}

// The bytes may end anywhere, even inside a line: what is incomplete waits in the buffer for the
// next call.
RequestParser::State RequestParser::feed(const QByteArray& bytes) {
    m_buffer.append(bytes);
    return parse();
}

// The buffer is kept, as it may already hold the next request in part or whole; parsing at once
// means that request need not wait for more bytes.
RequestParser::State RequestParser::next() {
    m_request = HttpRequest();
    m_haveHead = false;
    m_bodyLength = 0;
    return parse();
}

// Works in two stages. The head is parsed once and marked by m_haveHead; later calls go straight
// to waiting for the body.
RequestParser::State RequestParser::parse() {
    if (!m_haveHead) {
        // Tolerate empty lines before a request line.
        while (m_buffer.startsWith("\r\n")) m_buffer.remove(0, 2);
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // Without this check a client that never ends its head could make the buffer grow
            // without bound.
            if (m_buffer.size() > m_limits.maxHeaderBytes) return fail(431, "request head too large");
            return State::NeedMore;
        }
        // A head that arrives whole in one piece skips the check above, so its length is tested
        // here too.
        if (end > m_limits.maxHeaderBytes) return fail(431, "request head too large");
        const QByteArray head = m_buffer.left(end);
        m_buffer.remove(0, end + 4);
        // Splitting at the line feed leaves the carriage return on each line, which is trimmed
        // from the request line and cut from the headers.
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.at(0).trimmed().split(' ');
        if (requestLine.size() != 3) return fail(400, "malformed request line");
        m_request.method = requestLine[0];
        m_request.target = requestLine[1];
        const QByteArray version = requestLine[2];
        if (version != "HTTP/1.1" && version != "HTTP/1.0") return fail(505, "unsupported HTTP version");
        static const QRegularExpression methodRe("^[A-Z]{1,10}$");
        if (!methodRe.match(QString::fromLatin1(m_request.method)).hasMatch()) return fail(400, "malformed method");
        if (!m_request.target.startsWith('/') || m_request.target.size() > 4096) return fail(400, "malformed target");
        // The first line is the request line and does not count as a header.
        if (lines.size() - 1 > m_limits.maxHeaders) return fail(431, "too many headers");
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const int colon = line.indexOf(':');
            // Refuses a line with no colon or with nothing before it. Only the first colon
            // separates, so "Host: a:8452" keeps "a:8452" as its value.
            if (colon <= 0) return fail(400, "malformed header");
            // Header names ignore case in HTTP; storing them in lower case lets the lookups below
            // use one spelling.
            const QByteArray name = line.left(colon).trimmed().toLower();
            if (name.isEmpty() || name.contains(' ')) return fail(400, "malformed header");
            m_request.headers[name] = line.mid(colon + 1).trimmed();
        }
        // The end of a body is found by Content-Length alone, so the chunks would otherwise be
        // taken for the next request.
        if (m_request.headers.contains("transfer-encoding")) return fail(501, "chunked request bodies are not accepted");
        // HTTP/1.1 keeps the connection open unless told to close; HTTP/1.0 closes it unless told
        // to keep it.
        m_request.keepAlive = version == "HTTP/1.1" ? m_request.headers.value("connection").toLower() != "close"
                                                    : m_request.headers.value("connection").toLower() == "keep-alive";
        bool ok = true;
        // No Content-Length means no body. The flag starts as true because the conversion, which
        // would set it, is skipped in that case.
        m_bodyLength = m_request.headers.contains("content-length") ? m_request.headers.value("content-length").toLongLong(&ok) : 0;
        if (!ok || m_bodyLength < 0) return fail(400, "malformed content length");
        const bool asset = m_request.method == "PUT";
        // Judged by the announced length, so an oversized body is refused without waiting for it.
        // PUT carries assets and has its own limit.
        if (m_bodyLength > (asset ? m_limits.maxAssetBody : m_limits.maxJsonBody)) return fail(413, "request body too large");
        // The query is cut off before percent decoding, so an encoded question mark stays in the
        // path: "/a%3Fb" becomes "/a?b" with no query.
        const int q = m_request.target.indexOf('?');
        const QByteArray rawPath = q < 0 ? m_request.target : m_request.target.left(q);
        m_request.path = QUrl::fromPercentEncoding(rawPath);
        if (q >= 0) {
            const QUrlQuery query(QString::fromLatin1(m_request.target.mid(q + 1)));
            for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded)) m_request.query[k] = v;
        }
        m_haveHead = true;
    }
    if (m_buffer.size() < m_bodyLength) return State::NeedMore;
    m_request.body = m_buffer.left(int(m_bodyLength));
    // Bytes beyond the body belong to the following request and stay for next().
    m_buffer.remove(0, int(m_bodyLength));
    return State::Done;
}

// Finds the deepest nesting without building a document: {"a":[1]} gives 2, a bare number 0.
// Brackets inside strings are skipped. Unbalanced input gives -1, but whether "[" is closed by "]"
// or "}" is left to the real parser.
int jsonDepth(const QByteArray& json) {
    int depth = 0, maxDepth = 0;
    bool inString = false, escaped = false;
    for (char c : json) {
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') maxDepth = std::max(maxDepth, ++depth);
        else if (c == '}' || c == ']') {
            if (--depth < 0) return -1;
        }
    }
    return depth == 0 && !inString ? maxDepth : -1;
}

// An empty body counts as an empty object, so calls without arguments need not send one. The depth
// is measured before the parser runs, so input nested too deeply never reaches it.
std::optional<QJsonObject> parseJsonBody(const QByteArray& body, int maxDepth, QString* why) {
    if (body.trimmed().isEmpty()) return QJsonObject();
    const int depth = jsonDepth(body);
    if (depth < 0) {
        *why = "malformed JSON";
        return std::nullopt;
    }
    if (depth > maxDepth) {
        *why = "JSON nested too deeply";
        return std::nullopt;
    }
    QJsonParseError pe;
    const auto doc = QJsonDocument::fromJson(body, &pe);
    // A valid array is refused as well, since calls read their arguments by name.
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        *why = "malformed JSON";
        return std::nullopt;
    }
    return doc.object();
}

// Endpoints are told apart by the number of path parts, counting the empty one before the first
// slash: "/v1/kv/abc" has four.
std::variant<Call, DecodeError> decodeCall(const HttpRequest& r, const Limits& limits) {
    static const QRegularExpression hexRe("^[0-9a-f]{64}$");
    static const QRegularExpression containerRe("^[A-Za-z0-9._-]{1,200}$");
    const QStringList parts = r.path.split('/');
    // "", "v1", ...
    if (r.path == "/health" && r.method == "GET") return Call{};
    if (parts.size() < 3 || parts[0] != "" || parts[1] != "v1") return DecodeError{404, int(ck::ErrorCode::InvalidArguments), "no such endpoint"};
    Call c;
    // Answers an error or nothing, and fills in the call's JSON on success.
    auto body = [&](Call& call) -> std::optional<DecodeError> {
        QString why;
        auto json = parseJsonBody(r.body, limits.maxJsonDepth, &why);
        if (!json) return DecodeError{400, int(ck::ErrorCode::InvalidArguments), why};
        call.json = *json;
        return std::nullopt;
    };
    const QString first = parts[2];
    if (first == "db" && parts.size() == 6 && r.method == "POST") {
        // The container name is checked before it goes into the scope: 1 to 200 letters, digits,
        // dots, underscores or hyphens.
        if (!containerRe.match(parts[3]).hasMatch()) return DecodeError{400, int(ck::ErrorCode::BadContainer), "malformed container"};
        auto scope = ck::wire::scopeFromName(parts[4]);
        if (!scope) return DecodeError{404, int(ck::ErrorCode::BadDatabase), "no such database"};
        static const QStringList methods{"zones:modify",   "zones:fetch",   "subscriptions:modify", "subscriptions:fetch",
                                         "changes:database", "changes:zone", "records:modify",     "records:fetch",
                                         "records:query"};
        if (!methods.contains(parts[5])) return DecodeError{404, int(ck::ErrorCode::InvalidArguments), "no such method"};
        c.kind = Call::Kind::Database;
        c.scope = ck::Scope{parts[3], *scope};
        c.method = parts[5];
        if (auto e = body(c)) return *e;
        return c;
    }
    if (first == "assets:missing" && parts.size() == 3 && r.method == "POST") {
        c.kind = Call::Kind::AssetsMissing;
        if (auto e = body(c)) return *e;
        return c;
    }
    if (first == "assets" && parts.size() == 4 && (r.method == "PUT" || r.method == "GET")) {
        // A SHA-256 is 32 bytes, hence 64 hex digits; capitals are refused, so one asset has one
        // spelling.
        if (!hexRe.match(parts[3]).hasMatch()) return DecodeError{400, int(ck::ErrorCode::InvalidArguments), "not a SHA-256"};
        c.kind = r.method == "PUT" ? Call::Kind::AssetPut : Call::Kind::AssetGet;
        c.sha256 = parts[3];
        return c;
    }
    if (first == "kv" && parts.size() == 4 && (r.method == "GET" || r.method == "POST")) {
        if (!containerRe.match(parts[3]).hasMatch()) return DecodeError{400, int(ck::ErrorCode::BadContainer), "malformed container"};
        c.container = parts[3];
        c.kind = r.method == "GET" ? Call::Kind::ValuesGet : Call::Kind::ValuesSet;
        // Only setting values reads the body; a GET leaves the JSON empty.
        if (c.kind == Call::Kind::ValuesSet)
            if (auto e = body(c)) return *e;
        return c;
    }
    if (first == "notifications" && parts.size() == 5 && r.method == "GET") {
        if (!containerRe.match(parts[3]).hasMatch()) return DecodeError{400, int(ck::ErrorCode::BadContainer), "malformed container"};
        auto scope = ck::wire::scopeFromName(parts[4]);
        if (!scope) return DecodeError{404, int(ck::ErrorCode::BadDatabase), "no such database"};
        c.kind = Call::Kind::Notifications;
        c.scope = ck::Scope{parts[3], *scope};
        bool ok = true;
        // A missing value becomes -1, while text that is no number is refused: the conversion
        // would give 0, which could pass for a real position.
        c.since = r.query.contains("since") ? r.query.value("since").toLongLong(&ok) : -1;
        if (!ok) return DecodeError{400, int(ck::ErrorCode::InvalidArguments), "malformed since"};
        c.timeoutMs = r.query.contains("timeout") ? r.query.value("timeout").toInt(&ok) : 25000;
        if (!ok) return DecodeError{400, int(ck::ErrorCode::InvalidArguments), "malformed timeout"};
        // Out-of-range waits are adjusted, not refused: 500000 becomes 120000 and -5 becomes 0.
        c.timeoutMs = std::clamp(c.timeoutMs, 0, 120000);
        return c;
    }
    if (first == "_test" && parts.size() == 4 && r.method == "POST") {
        c.kind = Call::Kind::TestFault;
        // The last path part travels in method and the body in json, as for database calls.
        c.method = parts[3];
        if (auto e = body(c)) return *e;
        return c;
    }
    // A known path with the wrong method or number of parts ends up here too and gets 404.
    return DecodeError{404, int(ck::ErrorCode::InvalidArguments), "no such endpoint"};
}

} // namespace cloudd
