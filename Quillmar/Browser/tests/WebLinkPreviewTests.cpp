// Link previews against pages served on the loopback address: the page loads with what it
// needs from its own server, and nothing else goes out: no icon, no window, no other scheme, no
// other program, no download, no permission.
#include "Quillmar/Browser/QuickPreview.h"
#include "Quillmar/Browser/WebLinkPreview.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBrowser>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A tiny HTTP server that answers every request with the page or a small body and records
// the paths asked for.
class PageServer : public QObject {
public:
    explicit PageServer(QByteArray page) : m_page(std::move(page)) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_buffer[s] += s->readAll();
                    if (!m_buffer[s].contains("\r\n\r\n")) return;
                    const QByteArray line = m_buffer[s].left(m_buffer[s].indexOf("\r\n"));
                    const QByteArray path = line.split(' ').value(1);
                    paths << QString::fromLatin1(path);
                    QByteArray body = path == "/" ? m_page : QByteArray("ok");
                    QByteArray type = path == "/" ? "text/html" : "text/plain";
                    QByteArray extra;
                    if (path == "/download") {
                        type = "application/octet-stream";
                        extra = "Content-Disposition: attachment; filename=\"file.bin\"\r\n";
                    }
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n" + extra + "Connection: close\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& path = "/") const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path); }
    QStringList paths;

private:
    QTcpServer m_server;
    QByteArray m_page;
    QHash<QTcpSocket*, QByteArray> m_buffer;
};

// Records a link handed to another program: the desktop services call its setSource(QUrl).
class SchemeRecorder : public QTextBrowser {
public:
    QList<QUrl> opened;
    void doSetSource(const QUrl& url, QTextDocument::ResourceType) override { opened << url; }
};

class WebLinkPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Chromium's sandbox cannot run as root (CI runs as root).
        if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        if (!WebLinkPreview::factory()) GTEST_SKIP() << "this build has no web engine plugin";
    }
};

TEST(WebLinkPreviewURLs, OnlyWebLinksAreLoaded) {
    EXPECT_TRUE(WebLinkPreview::isLoadable(QUrl("http://127.0.0.1:8/")));
    EXPECT_TRUE(WebLinkPreview::isLoadable(QUrl("HTTPS://example.org/a?b")));
    for (const char* url : {"file:///etc/passwd", "ftp://example.org/", "mailto:a@example.org", "javascript:alert(1)",
                            "data:text/html,hi", "quillmar://show-sync-status", "http://"})
        EXPECT_FALSE(WebLinkPreview::isLoadable(QUrl(url))) << url;
    EXPECT_EQ(WebLinkPreview::create(QUrl("file:///etc/passwd"), nullptr), nullptr);
}

TEST_F(WebLinkPreviewTest, AnOpenedPageLoadsNothingElse) {
    PageServer other("");
    const QByteArray page = QStringLiteral(
        "<html><head><link rel=icon href='/icon.png'></head><body>preview page"
        "<img src='/same.png'>"
        "<img src='file:///etc/hostname'>"
        "<iframe src='quillmartest://open'></iframe>"
        "<iframe src='ftp://127.0.0.1:%1/ftp'></iframe>"
        "<a id=d href='/download' download>d</a>"
        "<script>"
        "window.open('%2');"
        "try { navigator.geolocation.getCurrentPosition(function(){}, function(){}); } catch (e) {}"
        "try { Notification.requestPermission(); } catch (e) {}"
        // After the page has loaded: a navigation asked for while it loads would end the load
        // itself (a slow machine may still be loading 80 ms in).
        "window.addEventListener('load', function() {"
        "  setTimeout(function(){ document.getElementById('d').click(); }, 20);"
        "  setTimeout(function(){ location.href = 'quillmartest://navigate'; }, 80);"
        "});"
        "</script></body></html>").arg(other.port()).arg(other.url("/popup")).toUtf8();
    PageServer server(page);
    SchemeRecorder recorder;
    QDesktopServices::setUrlHandler("quillmartest", &recorder, "setSource");
    QDesktopServices::setUrlHandler("ftp", &recorder, "setSource");

    QList<std::pair<QUrl, bool>> requests;
    std::optional<bool> loaded;
    WebLinkPreviewOptions options;
    options.requestObserver = [&](const QUrl& url, bool allowed) { requests.append({url, allowed}); };
    options.loadFinished = [&](bool ok) {
        if (!loaded) loaded = ok; // the page's own load
    };
    std::unique_ptr<QWidget> view(WebLinkPreview::create(QUrl(server.url()), nullptr, options));
    ASSERT_NE(view, nullptr);
    view->resize(600, 400);
    view->show();
    ASSERT_TRUE(qmtest::waitUntil([&] { return loaded.has_value(); }, 60s)) << "the page never finished loading";
    EXPECT_TRUE(*loaded);
    // Give the page's script and late requests time to run.
    qmtest::waitUntil([] { return false; }, 1500ms);

    QStringList asked = server.paths;
    asked.removeAll("/download"); // asked for, then cancelled as a download
    EXPECT_EQ(asked, QStringList({"/", "/same.png"})) << server.paths.join(", ").toStdString() << ": no icon";
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    EXPECT_FALSE(QFile::exists(downloads + "/file.bin")) << "nothing is downloaded";
    EXPECT_TRUE(other.paths.isEmpty()) << "no window opened, no other scheme followed: " << other.paths.join(", ").toStdString();
    EXPECT_TRUE(recorder.opened.isEmpty()) << "no link handed to another program";
    for (const auto& [url, allowed] : requests)
        if (allowed) EXPECT_TRUE(url.scheme() == "http" || url.scheme() == "https") << url.toString().toStdString();
    view.reset();
    QDesktopServices::unsetUrlHandler("quillmartest");
    QDesktopServices::unsetUrlHandler("ftp");
}

} // namespace

