/*
 * Answers HTTP requests from a callback and records them, so a test can check what a client sent.
 * Data arriving on a connection gathers in a buffer of its own until the header block and the
 * announced body are complete; then the request is recorded, the handler is called, and the
 * connection closes after the answer. Everything runs on signals, so the test must keep an event
 * loop running in this object's thread.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests: one request per connection, answered by a
// handler. Only for tests that must see what a client sends or serve it a fixture.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>

namespace qmtest {

struct HttpRequest {
    QByteArray method;
    QByteArray path; // with the query
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// A default-constructed response answers 200 with an empty body.
struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/octet-stream";
};

class LoopbackHttpServer : public QObject {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit LoopbackHttpServer(Handler handler) : m_handler(std::move(handler)) {
        // Port 0 lets the system pick a free port, which port() and url() then report.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) accept(socket);
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
    }
    const QList<HttpRequest>& requests() const { return m_requests; }

private:
    void accept(QTcpSocket* socket) {
        // Shared with the readyRead lambda, so the bytes last from one signal to the next.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            // A request may arrive in pieces; until the blank line is there, wait for more.
            // Parsing starts afresh from the whole buffer next time.
            if (end < 0) return;
            HttpRequest request;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                // trimmed() also drops the "\r" left by splitting at "\n". A repeated header keeps
                // its last value.
                if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            // For "POST / HTTP/1.1", "Content-Length: 5" and "hello", end is 34 and the body
            // starts at 38; with 43 bytes in the buffer, 5 are there and the request is complete.
            // Without the header the length is 0.
            if (buffer->size() - (end + 4) < length) return;
            request.body = buffer->mid(end + 4, length);
            // Recorded before the handler runs, so the handler can already find it in requests().
            m_requests.append(request);
            const HttpResponse response = m_handler(request);
            QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
            out += "Content-Type: " + response.contentType + "\r\n";
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n";
            out += response.body;
            socket->write(out);
            // Closes once the written bytes have been sent; the disconnected signal then frees the
            // socket.
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    Handler m_handler;
    QList<HttpRequest> m_requests;
};

} // namespace qmtest
