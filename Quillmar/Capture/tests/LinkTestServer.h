/*
 * Bytes from a client gather in accept until the blank line that ends the headers; the parsed
 * Request is then recorded, handed to the handler, and the Reply goes to answer, which picks one
 * of the ways to respond. All of this runs on socket and timer signals, so the thread that owns
 * the Server must keep its event loop turning while a test waits for its client. The recorded
 * requests and the streamed byte count grow over the life of the Server and are never reset.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the link-title tests: one request per connection,
// answered by a handler with any status, headers and body; it can also hold a request without
// answering, trickle a body one byte at a time, or stream a long body in pieces (so that a
// client that stops reading is seen to stop it).

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace linktest {

struct Request {
    QByteArray method;
    QByteArray path;
    // A repeated header keeps its last value, because insert replaces the earlier one.
    QMap<QByteArray, QByteArray> headers; // names in lower case
};

struct Reply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Counted in Content-Length together with `body`; ignored when trickleMs is set.
    qint64 streamedBodySize = 0; // > 0: after `body`, this many filler bytes, in pieces
    bool hang = false;           // never answer
    // Sent without a Content-Length, so the client cannot tell how much is still to come.
    int trickleMs = 0;           // > 0: headers, then one byte of filler every trickleMs, for ever

    Reply& header(const QByteArray& name, const QByteArray& value) {
        headers.append({name, value});
        return *this;
    }
    static Reply html(QByteArray body, QByteArray contentType = "text/html") {
        Reply r;
        r.headers.append({"Content-Type", contentType});
        r.body = std::move(body);
        return r;
    }
    static Reply redirect(QByteArray location, int status = 302) {
        Reply r;
        r.status = status;
        r.headers.append({"Location", location});
        return r;
    }
};

class Server : public QObject {
public:
    using Handler = std::function<Reply(const Request&)>;

    // Port 0 lets the system pick a free port, which port() then reports. One newConnection signal
    // may stand for several clients, hence the loop until no connection is pending.
    explicit Server(Handler handler) : m_handler(std::move(handler)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) accept(socket);
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path)); }
    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(port()); }
    const QList<Request>& requests() const { return m_requests; }
    qint64 streamedBytes() const { return m_streamed; }

private:
    void accept(QTcpSocket* socket) {
        // Shared because the readyRead handler runs after accept has returned, possibly several
        // times for one request; both go away with the connection that holds them.
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
            if (*answered) return;
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            Request request;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            // Splitting at '\n' leaves a '\r' that trimmed removes: "GET /a HTTP/1.1\r" gives
            // method "GET" and path "/a". A missing part becomes an empty value.
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            *answered = true;
            // Recorded before the handler runs, so a request left hanging is listed too.
            m_requests.append(request);
            answer(socket, m_handler(request));
        });
    }

    void answer(QTcpSocket* socket, const Reply& reply) {
        if (reply.hang) return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
        for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
        if (reply.trickleMs > 0) {
            out += "Connection: close\r\n\r\n" + reply.body;
            socket->write(out);
            // The socket owns the timer, so the trickle ends when the socket is deleted after the
            // client disconnects.
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            timer->start(reply.trickleMs);
            return;
        }
        const qint64 total = reply.body.size() + reply.streamedBodySize;
        out += "Content-Length: " + QByteArray::number(total) + "\r\nConnection: close\r\n\r\n" + reply.body;
        socket->write(out);
        if (reply.streamedBodySize <= 0) {
            // Closes only after the pending bytes have been written.
            socket->disconnectFromHost();
            return;
        }
        // The connected copy of feed and the direct call below must count down the same number, so
        // it lives on the heap.
        auto left = std::make_shared<qint64>(reply.streamedBodySize);
        auto feed = [this, socket, left] {
            // Tops up the queue only while less than 256 KiB waits. When the client stops reading,
            // the queue stays full and m_streamed stops growing, apart from what the system's own
            // buffers take. A size of 100 KiB goes out as 64 and then 36 KiB.
            while (*left > 0 && socket->bytesToWrite() < 256 * 1024 && socket->state() == QAbstractSocket::ConnectedState) {
                const qint64 n = std::min<qint64>(*left, 64 * 1024);
                socket->write(QByteArray(n, 'x'));
                *left -= n;
                m_streamed += n;
            }
            if (*left == 0) socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, feed);
        feed();
    }

    QTcpServer m_server;
    Handler m_handler;
    QList<Request> m_requests;
    qint64 m_streamed = 0;
};

} // namespace linktest
