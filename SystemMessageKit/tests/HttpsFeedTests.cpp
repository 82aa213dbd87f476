// The https feed against a server on the loopback address with a certificate made for the test.
#include "SystemMessageKit/SystemMessageManager.h"
#include "SystemMessageTestSupport.h"

#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace msgtest;

namespace {

// Answers GET requests with the page of the feed its continuationMarker names ("" = first).
class FeedServer : public QObject {
public:
    // Returns false when the port cannot be opened. Port 0 lets the system pick a free one, so
    // url() is meaningful only after this has succeeded.
    bool start(const QSslCertificate& cert, const QSslKey& key) {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(cert);
        conf.setPrivateKey(key);
        // The certificate and key must be in place before listen(), because an accepted connection
        // starts its handshake with the configuration the server holds at that moment.
        server.setSslConfiguration(conf);
        // Several connections may be waiting when the signal comes; the loop takes them until
        // nextPendingConnection() gives null.
        connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) serve(s);
        });
        return server.listen(QHostAddress::LocalHost, 0);
    }
    QUrl url(const QString& path = "/feed/messages.json") const {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
    }

    // Looked up anew for each request, so a test may change the pages between two queries without
    // restarting the server.
    QMap<QString, QByteArray> pages; // marker -> body
    // In order of arrival and never cleared, so a test that counts them must do so before it sends
    // further queries.
    QStringList requests;            // the query of each request

private:
    // One request and one answer per connection. The header may arrive in pieces, so the bytes
    // gather in a buffer that the handler shares across its calls and that goes away with the
    // socket's connection.
    void serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        // Frees the socket as soon as the client is gone instead of keeping it until the server is
        // destroyed.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            // The blank line ends the header. A GET has no body, so the request is complete here.
            if (!buffer->contains("\r\n\r\n")) return;
            // For "GET /feed/messages.json?recordType=ReleaseNote HTTP/1.1" the second word is the
            // target. value(1) gives an empty array instead of failing when the line has no second
            // word.
            const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
            const QUrl target(QString::fromLatin1(line.value(1)));
            requests << target.query();
            // A request without the parameter gives an empty marker, which is the key of the first
            // page.
            const QString marker = QUrlQuery(target).queryItemValue("continuationMarker");
            // The marker alone decides between 200 and 404; the path of the request plays no part.
            const bool known = pages.contains(marker);
            const QByteArray body = known ? pages.value(marker) : QByteArray("not found");
            socket->write((known ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                          QByteArray("Content-Type: application/json\r\nConnection: close\r\nContent-Length: ") +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes after the written bytes have been sent, as the Connection header announced.
            socket->disconnectFromHost();
        });
    }

    QSslServer server;
};

// Makes a fresh key and self-signed certificate with the openssl program for each test and starts
// the server with them. The certificate is kept so that a test can choose between a database that
// trusts it and one that does not.
class HttpsFeedTest : public MessageTest {
protected:
    void SetUp() override {
        MessageTest::SetUp();
        if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
        ASSERT_FALSE(QStandardPaths::findExecutable("openssl").isEmpty());
        ASSERT_TRUE(dir.isValid());
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                                  "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", dir.path() + "/key.pem",
                                  "-out", dir.path() + "/cert.pem"});
        // Also false when the program could not be started. The long limit leaves time to generate
        // the RSA key.
        ASSERT_TRUE(openssl.waitForFinished(60000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
        QFile c(dir.path() + "/cert.pem"), k(dir.path() + "/key.pem");
        ASSERT_TRUE(c.open(QIODevice::ReadOnly) && k.open(QIODevice::ReadOnly));
        cert = QSslCertificate(c.readAll(), QSsl::Pem);
        const QSslKey key(k.readAll(), QSsl::Rsa, QSsl::Pem);
        // Unreadable PEM text gives a null object rather than an error, so both are checked before
        // the server uses them.
        ASSERT_FALSE(cert.isNull());
        ASSERT_FALSE(key.isNull());
        ASSERT_TRUE(server.start(cert, key));
    }
    // Adds the test certificate as an authority; as it is self-signed, this is what lets the
    // handshake succeed.
    std::shared_ptr<sysmsg::HttpsFeedDatabase> trustingDatabase(const QUrl& url) {
        auto db = std::make_shared<sysmsg::HttpsFeedDatabase>(url);
        db->addCaCertificates({cert});
        return db;
    }
    // Without a marker the page has no continuationMarker field, which makes it the last one of
    // the feed.
    static QByteArray page(const QJsonArray& records, const QString& marker = {}) {
        QJsonObject o{{"records", records}};
        if (!marker.isEmpty()) o.insert("continuationMarker", marker);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }

    QTemporaryDir dir;
    QSslCertificate cert;
    FeedServer server;
};

} // namespace

// The records are spread over the pages in no order of date, so the expected order can come only
// from sorting across all three pages. The Japanese m2 drops out for a German user, while the
// English m4 and m3 stay.
TEST_F(HttpsFeedTest, PagesOfTheFeedNewestFirstInTheUsersLanguage) {
    server.pages[""] = page({note("m1", "de", 1, {running}, "0.1"), note("m4", "en", 4, {running}, "0.4")}, "p2");
    server.pages["p2"] = page({note("m2", "ja", 2, {}, "0.2"), note("m5", "de", 5, {}, "0.5")}, "p3");
    server.pages["p3"] = page({note("m3", "en", 3, {running}, "0.3")});
    auto db = trustingDatabase(server.url());
    db->setPageSize(2);
    SystemMessageManager::setDatabase(db);

    auto all = newSystemMessages();
    ASSERT_TRUE(all.ok()) << all.error().localizedDescription.toStdString();
    EXPECT_EQ(names(*all), (QStringList{"m5", "m4", "m3", "m1"}));
    // An assertion that stops the test, because the next lines index into the list.
    ASSERT_EQ(server.requests.size(), 3);
    EXPECT_EQ(server.requests[0], "recordType=ReleaseNote");
    EXPECT_EQ(server.requests[1], "recordType=ReleaseNote&continuationMarker=p2");

    // The "en" rule: the German notes win over newer English ones.
    auto notes = currentVersionMessage();
    ASSERT_TRUE(notes.ok()) << notes.error().localizedDescription.toStdString();
    // m1 is from day 1 and the English m4 from day 4, yet German comes first. The German m5 is
    // newer still but lists no versions, so it is not a release note of the running one.
    EXPECT_EQ(notes->recordName, "m1");
    QLocale::setDefault(QLocale("en_US"));
    EXPECT_EQ(currentVersionMessage()->recordName, "m4");
}

// Each step installs a new database, so no trust or address carries over from the step before. The
// single record would match the query, so a failure comes from the connection or the feed and not
// from an empty result.
TEST_F(HttpsFeedTest, RefusedFeeds) {
    server.pages[""] = page({note("m1", "de", 1, {running})});
    // A certificate nobody vouches for.
    SystemMessageManager::setDatabase(std::make_shared<sysmsg::HttpsFeedDatabase>(server.url()));
    auto untrusted = currentVersionMessage();
    ASSERT_FALSE(untrusted.ok());
    // A failed connection must stay distinguishable from a feed that simply has no notes.
    EXPECT_FALSE(SystemMessageManager::isNoSystemMessageError(untrusted.error()));
    EXPECT_EQ(hasNewVersionMessage(), false);

    // Plain http is never asked.
    QUrl http = server.url();
    // Host and port remain those of the running server; just the scheme differs, and the exact
    // error text shows that the address itself was refused.
    http.setScheme("http");
    SystemMessageManager::setDatabase(trustingDatabase(http));
    EXPECT_EQ(currentVersionMessage().error().localizedDescription, "The message feed must be an https address");

    // A feed that names the same page again and again.
    server.pages[""] = page({note("m1", "de", 1, {running})}, "loop");
    // This page is empty and names itself as its successor. The query has to give up with an error
    // even though the first page already held a matching record.
    server.pages["loop"] = page({}, "loop");
    SystemMessageManager::setDatabase(trustingDatabase(server.url()));
    EXPECT_TRUE(currentVersionMessage().error().localizedDescription.contains("does not end"));

    // Not found, and an answer that is no feed.
    SystemMessageManager::setDatabase(trustingDatabase(server.url("/elsewhere?continuationMarker=x")));
    // With the first page gone, neither an empty marker nor "x" names a page, so the server
    // answers 404 whichever of the two it is asked for.
    server.pages.remove("");
    EXPECT_FALSE(currentVersionMessage().ok());
    server.pages[""] = "<html>oops</html>";
    EXPECT_FALSE(newSystemMessages().ok());
}
