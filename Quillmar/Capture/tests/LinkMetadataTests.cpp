// Link titles: reading the title out of a page, fetching it over HTTP within its limits, the
// fetches queued one at a time, and the title stored in the item.
#include "Quillmar/Capture/LinkMetadata.h"
#include "Quillmar/Capture/LinkMetadataHandOff.h"
#include "Quillmar/Capture/tests/LinkTestServer.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/tests/KitFixture.h"

#include "Platform/Core/Logger.h"
#include "testing/TestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <chrono>

using namespace std::chrono_literals;
using linktest::Reply;
using linktest::Request;

namespace {

// An empty contentType means that the server sent no such header. A title of nullopt means that
// none was found, which the table keeps apart from an empty string.
struct TitleCase {
    const char* name;
    QByteArray body;
    QByteArray contentType;
    std::optional<QString> title;
};

// windows-1251 bytes of "Привет"; Shift_JIS bytes of "日本"; UTF-16LE with a byte-order mark.
const QByteArray kCyrillic1251 = QByteArray::fromHex("cff0e8e2e5f2");
// Written as hex because a literal typed in this UTF-8 source would hold UTF-8 bytes and would not
// exercise the decoder.
const QByteArray kShiftJISNihon = QByteArray::fromHex("93fa967b");

// Writes the mark FF FE and then each UTF-16 unit with its low byte first, so "<" becomes 3C 00.
// Characters outside the basic plane work too, as both halves of their pair are written in order.
QByteArray utf16leWithBOM(const QString& text) {
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

TEST(LinkPageTitle, TitlesOfPages) {
    // A non-blank og:title wins over the first title element. For decoding, a byte-order mark
    // beats the header's charset, that beats a meta charset, and UTF-8 is the fallback. An unknown
    // reference such as &bogus; stays as written, while &#0; becomes U+FFFD. Some literals are
    // split, as in "\x01" "B", because a hex escape would otherwise swallow the following letter
    // as another digit.
    const std::vector<TitleCase> cases = {
        {"plain title", "<html><head><title>Hello</title></head></html>", {}, QString("Hello")},
        {"upper-case tags", "<HTML><HEAD><TITLE>Shout</TITLE></HEAD>", {}, QString("Shout")},
        {"og:title wins, wherever it is", "<title>Page</title><meta property=\"og:title\" content=\"Open Graph\">", {}, QString("Open Graph")},
        {"og:title by name, content first, single quotes", "<meta content='Named' name='og:title'><title>T</title>", {}, QString("Named")},
        {"empty og:title falls back", "<meta property=\"og:title\" content=\"  \"><title>Fallback</title>", {}, QString("Fallback")},
        {"character references", "<title>Tom &amp; Jerry &#8211; &#x1F600; caf&eacute; &bogus; &#0;</title>", {},
         QString("Tom & Jerry \u2013 ") + QString::fromUcs4(U"\U0001F600") + QString(" caf\u00e9 &bogus; \uFFFD")},
        {"references in og:title", "<meta property=og:title content=\"A &lt;b&gt; &quot;c&quot;\">", {}, QString("A <b> \"c\"")},
        {"white space collapsed", "<title>\n  Two\t\tWords \r\n </title>", {}, QString("Two Words")},
        {"controls dropped", "<title>A\x01" "B\xE2\x80\xAE" "C</title>", {}, QString("ABC")},
        {"markup inside a title is text", "<title>a <b>bold</b> move</title>", {}, QString("a <b>bold</b> move")},
        {"commented title ignored", "<!-- <title>Old</title> --><title>New</title>", {}, QString("New")},
        {"title in a script ignored", "<script>var s = '<title>No</title>';</script><title>Yes</title>", {}, QString("Yes")},
        {"first title counts", "<title>One</title><svg><title>Two</title></svg>", {}, QString("One")},
        {"no title", "<html><body>text</body></html>", {}, std::nullopt},
        {"empty title", "<title>   </title>", {}, std::nullopt},
        {"unclosed title takes the rest", "<title>Open ended", {}, QString("Open ended")},
        {"charset from the header", "<title>" + kCyrillic1251 + "</title>", "text/html; charset=windows-1251", QString("Привет")},
        {"quoted charset in the header", "<title>" + kCyrillic1251 + "</title>", "text/html; charset=\"Windows-1251\"", QString("Привет")},
        {"meta charset", "<meta charset=\"shift_jis\"><title>" + kShiftJISNihon + "</title>", {}, QString("日本")},
        {"meta http-equiv charset", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"><title>" + kCyrillic1251 + "</title>", {}, QString("Привет")},
        {"header beats meta", "<meta charset=\"shift_jis\"><title>" + kCyrillic1251 + "</title>", "text/html;charset=windows-1251", QString("Привет")},
        {"latin1 label read as windows-1252", "<title>\x93q\x94 caf\xe9</title>", "text/html; charset=ISO-8859-1", QString("\u201cq\u201d caf\u00e9")},
        {"byte-order mark beats the header", utf16leWithBOM("<title>Wide</title>"), "text/html; charset=windows-1251", QString("Wide")},
        {"UTF-8 without any label", "<title>Gr\xc3\xbc\xc3\x9f" "e</title>", {}, QString("Grüße")},
        {"unknown charset read as UTF-8", "<title>ok</title>", "text/html; charset=x-no-such-set", QString("ok")},
    };
    for (const auto& c : cases) EXPECT_EQ(pageTitle(c.body, c.contentType), c.title) << c.name;
}

// Runs one fetch operation on a queue of its own and waits for its completion block.
std::optional<LinkMetadata> fetch(const QUrl& url, LinkFetchLimits limits = {}) {
    platform::OperationQueue queue(QStringLiteral("test fetch"));
    auto op = std::make_shared<FetchMetadataOperation>(url, limits);
    bool completed = false;
    // The completion block is set before the operation is queued, since a fast fetch could
    // otherwise finish before there was anything to call.
    op->setCompletionBlock([&completed] { completed = true; });
    queue.addOperation(op);
    EXPECT_TRUE(qmtest::waitUntil([&] { return completed; }, 60s)) << url.toString().toStdString();
    return op->metadata();
}

// Gives nullopt both when the fetch failed and when a page was read but had no title. Tests that
// must tell these apart call fetch and look at the metadata.
std::optional<QString> fetchTitle(const QUrl& url, LinkFetchLimits limits = {}) {
    const auto metadata = fetch(url, limits);
    return metadata ? metadata->title : std::nullopt;
}

// Keeps the tests with a silent server short. The default limit is much longer, and
// CancelledOperationLetsTheQueueGoOn uses it for that reason.
LinkFetchLimits shortLimits() {
    LinkFetchLimits limits;
    limits.timeout = 1500ms;
    return limits;
}

TEST(LinkMetadataFetch, TitleAndOpenGraphTitleFromTheServer) {
    linktest::Server server([](const Request& r) {
        if (r.path == "/og") return Reply::html("<meta property=\"og:title\" content=\"Graph\"><title>Plain</title>");
        if (r.path == "/cyr") return Reply::html("<title>" + kCyrillic1251 + "</title>", "text/html; charset=windows-1251");
        return Reply::html("<title>Plain page</title>");
    });
    EXPECT_EQ(fetchTitle(server.url("/page")), QString("Plain page"));
    EXPECT_EQ(fetchTitle(server.url("/og")), QString("Graph"));
    EXPECT_EQ(fetchTitle(server.url("/cyr")), QString("Привет"));
    // Three fetches make exactly three requests, so no page is asked for twice or probed
    // beforehand. The size is asserted first because the next line indexes into the list.
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.requests()[0].method, "GET");
}

TEST(LinkMetadataFetch, FollowsAtMostFiveRedirects) {
    // /hop/N redirects to /hop/N-1; /hop/0 is the page.
    linktest::Server server([](const Request& r) {
        // "/hop/" is five characters long, so mid(5) leaves the number: "/hop/5" gives 5 and
        // redirects to "/hop/4".
        const int n = r.path.mid(5).toInt();
        if (n == 0) return Reply::html("<title>Arrived</title>");
        return Reply::redirect("/hop/" + QByteArray::number(n - 1));
    });
    const auto five = fetch(server.url("/hop/5"));
    ASSERT_TRUE(five.has_value());
    EXPECT_EQ(five->title, QString("Arrived"));
    // After redirects url is the address that finally answered, while originalURL stays the one
    // that was asked for.
    EXPECT_EQ(five->url.path(), QString("/hop/0"));
    EXPECT_EQ(five->originalURL.path(), QString("/hop/5"));

    const auto before = server.requests().size();
    EXPECT_EQ(fetch(server.url("/hop/6")), std::nullopt);
    // Six requests are allowed, /hop/6 down to /hop/1. The answer of /hop/1 is the sixth redirect,
    // and following it would ask for /hop/0 as a seventh.
    EXPECT_LE(server.requests().size() - before, 6) << "the page behind the sixth redirect must not be asked for";
}

// A redirect that leaves http and https ends the fetch without any metadata, so the file or ftp
// address is neither opened nor reported as the page's address.
TEST(LinkMetadataFetch, RefusesRedirectsToOtherKindsOfAddress) {
    linktest::Server server([](const Request& r) {
        if (r.path == "/file") return Reply::redirect("file:///etc/hostname");
        if (r.path == "/ftp") return Reply::redirect("ftp://127.0.0.1/x");
        return Reply::html("<title>never</title>");
    });
    EXPECT_EQ(fetch(server.url("/file")), std::nullopt);
    EXPECT_EQ(fetch(server.url("/ftp")), std::nullopt);
}

TEST(LinkMetadataFetch, ReadsAtMostOneMegabyte) {
    // Two megabytes of filler put the title of the late page well behind the one-megabyte limit,
    // where it must not be found.
    const QByteArray filler(2 * 1024 * 1024, 'x');
    linktest::Server server([&](const Request& r) {
        Reply reply = Reply::html("");
        if (r.path == "/early") {
            reply.body = "<html><head><title>Early</title></head><body>";
            // The title comes in the first bytes and 64 MB follow, so a client that reads the page
            // to its end would take all of them.
            reply.streamedBodySize = 64LL * 1024 * 1024;
        } else {
            reply.body = "<html><body>" + filler + "<title>Too late</title>";
        }
        return reply;
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(fetchTitle(server.url("/early")), QString("Early"));
    // The bound is loose on purpose: socket buffers can accept more than the client reads, so the
    // test asks only that the server did not get rid of the whole stream.
    EXPECT_LT(server.streamedBytes(), 64LL * 1024 * 1024) << "the client kept reading a page it no longer needs";
    // Reaching the size limit is not a failure. What was read up to there is used, which gives
    // metadata without a title.
    const auto late = fetch(server.url("/late"));
    ASSERT_TRUE(late.has_value()) << "a long page still gives its metadata";
    EXPECT_EQ(late->title, std::nullopt);
}

// /hang sends nothing and /trickle keeps sending a little. A timeout that restarts whenever bytes
// arrive would end the first but not the second, so both paths are needed to prove a limit on the
// whole fetch.
TEST(LinkMetadataFetch, ServerThatNeverAnswersEndsAtTheTimeLimit) {
    linktest::Server server([](const Request& r) {
        Reply reply;
        if (r.path == "/hang") reply.hang = true;
        else reply.trickleMs = 100; // bytes keep coming, so only the overall limit ends it
        return reply;
    });
    for (const char* path : {"/hang", "/trickle"}) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(fetch(server.url(path), shortLimits()), std::nullopt) << path;
        // Not a performance bound: far beyond the limit means the limit did not work.
        EXPECT_LT(timer.elapsed(), 20000) << path;
    }
}

TEST(LinkMetadataFetch, SendsNoCookiesAndNoCredentials) {
    linktest::Server server([](const Request& r) {
        if (r.path == "/set") {
            Reply reply = Reply::redirect("/check");
            reply.header("Set-Cookie", "session=abc; Path=/");
            return reply;
        }
        if (r.path == "/private") {
            Reply reply;
            reply.status = 401;
            reply.header("WWW-Authenticate", "Basic realm=\"x\"");
            return reply;
        }
        return Reply::html("<title>Checked</title>");
    });
    EXPECT_EQ(fetchTitle(server.url("/set")), QString("Checked"));
    // The first fetch shows that the cookie is not sent on to the redirect's target, and this
    // second one that it is not kept for a later fetch either.
    EXPECT_EQ(fetchTitle(server.url("/set")), QString("Checked"));
    QUrl withUser = server.url("/private");
    withUser.setUserInfo("user:secret");
    EXPECT_EQ(fetch(withUser), std::nullopt);
    for (const Request& r : server.requests()) {
        EXPECT_FALSE(r.headers.contains("cookie")) << r.path.toStdString();
        EXPECT_FALSE(r.headers.contains("authorization")) << r.path.toStdString();
    }
    // Each /set fetch takes two requests because of its redirect, which makes four, and /private
    // adds one. A sixth would mean that the 401 had been answered with the user name and password
    // from the address.
    EXPECT_EQ(server.requests().size(), 5) << "an authentication request must not be answered";
}

// An error status gives no metadata even though its body has a title. An image that arrives
// properly gives metadata, but the title-like text in its bytes is not read because of the content
// type.
TEST(LinkMetadataFetch, FailuresGiveNoMetadata) {
    linktest::Server server([](const Request& r) {
        if (r.path == "/missing") {
            Reply reply = Reply::html("<title>Not Found</title>");
            reply.status = 404;
            return reply;
        }
        return Reply::html("\x89PNG....<title>not a page</title>", "image/png");
    });
    EXPECT_EQ(fetch(server.url("/missing")), std::nullopt);
    const auto image = fetch(server.url("/image.png"));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->title, std::nullopt) << "only pages give titles";

    // Nothing is asked of addresses that are not http or https, and a closed port fails.
    const auto asked = server.requests().size();
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/", "javascript:alert(1)", "mailto:a@b.c", "http://"})
        EXPECT_EQ(fetch(QUrl(url)), std::nullopt) << url;
    EXPECT_EQ(server.requests().size(), asked);

    quint16 closedPort;
    {
        // The server lives only in this block. Its port was in use a moment ago and is released
        // when the block ends, which gives a port where a connection should be refused.
        linktest::Server gone([](const Request&) { return Reply(); });
        closedPort = gone.port();
    }
    EXPECT_EQ(fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort))), std::nullopt);
}

TEST(LinkMetadataFetch, LogsAddressesWithoutQueryOrFragment) {
    linktest::Server server([](const Request& r) {
        if (r.path.startsWith("/gone-pathsecret")) {
            Reply reply = Reply::html("<title>Missing TITLESECRET</title>");
            reply.status = 404;
            return reply;
        }
        return Reply::html("<title>t TITLESECRET</title>");
    });
    QStringList messages;
    // The sink collects messages into a local list by reference, so it has to be removed before
    // the test ends.
    const int sink = platform::Logger::addSink([&](const platform::LogEntry& e) { messages << e.message; });
    // Marker words are put into the path, the query, the fragment and the page title. None of them
    // may turn up in a log message, so the path and the title are covered as well as the query and
    // fragment.
    QUrl url = server.url("/reset-pathsecret");
    url.setQuery("token=topsecret");
    url.setFragment("frag-secret");
    EXPECT_EQ(fetchTitle(url), QString("t TITLESECRET"));
    // A failure too: the network layer's own error text would name the whole address.
    QUrl missing = server.url("/gone-pathsecret");
    missing.setQuery("token=topsecret");
    EXPECT_EQ(fetch(missing), std::nullopt);
    EXPECT_EQ(fetch(QUrl("ftp://h/x?token=topsecret")), std::nullopt);
    platform::Logger::removeSink(sink);
    // Without this check and the one for the 404 message, the loop below would also pass if
    // nothing had been logged at all.
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.join('\n').contains("HTTP status 404"));
    for (const QString& m : messages) {
        for (const char* secret : {"topsecret", "frag-secret", "pathsecret", "TITLESECRET"})
            EXPECT_FALSE(m.contains(secret)) << m.toStdString();
    }
    // Two requests, for the page and the missing one; the ftp address never reached the server.
    // The recorded path shows that the query goes out with the request, while the fragment does
    // not.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].path, "/reset-pathsecret?token=topsecret") << "the query is still sent";
}

TEST(LinkMetadataQueue, FetchesRunOneAfterAnotherAndNeverHoldTheQueuePastTheLimit) {
    std::atomic<bool> firstFinished{false};
    bool secondAskedAfterFirst = false;
    // Declared before the server because the handler refers to it, but filled in only after the
    // server exists, since the address needs the server's port.
    std::shared_ptr<FetchMetadataOperation> first;
    linktest::Server server([&](const Request& r) {
        Reply reply;
        if (r.path == "/slow") {
            reply.hang = true;
            return reply;
        }
        // Noted at the moment the second request arrives: it is true only if the first operation
        // had already finished, which is what running one after another means here.
        secondAskedAfterFirst = first && first->isFinished();
        return Reply::html("<title>Second</title>");
    });
    platform::OperationQueue queue(QStringLiteral("syncQueue"));
    first = std::make_shared<FetchMetadataOperation>(server.url("/slow"), shortLimits());
    auto second = std::make_shared<FetchMetadataOperation>(server.url("/fast"), shortLimits());
    std::atomic<bool> syncRan{false};
    bool secondDone = false;
    second->setCompletionBlock([&] { secondDone = true; });
    queue.addOperation(first);
    queue.addOperation(second);
    // Stands for other work waiting in the same queue. It runs last and records whether both
    // fetches had finished by then, so a fetch that hangs would hold it up and one that gives up
    // its place too early would leave the flag false.
    queue.addOperation([&] { syncRan = first->isFinished() && second->isFinished(); });
    EXPECT_TRUE(qmtest::waitUntil([&] { return secondDone && syncRan; }, 60s));
    EXPECT_TRUE(secondAskedAfterFirst);
    EXPECT_EQ(first->metadata(), std::nullopt);
    ASSERT_TRUE(second->metadata().has_value());
    EXPECT_EQ(second->metadata()->title, QString("Second"));
}

TEST(LinkMetadataQueue, CancelledOperationLetsTheQueueGoOn) {
    linktest::Server server([](const Request&) {
        Reply reply;
        reply.hang = true;
        return reply;
    });
    platform::OperationQueue queue(QStringLiteral("syncQueue"));
    LinkFetchLimits limits; // the full ten seconds: the cancel must end it sooner
    auto op = std::make_shared<FetchMetadataOperation>(server.url("/hang"), limits);
    std::atomic<bool> next{false};
    queue.addOperation(op);
    queue.addOperation([&] { next = true; });
    // Waits until the server has the request, so that the cancel meets a fetch that is really
    // under way and not one still waiting in the queue.
    ASSERT_TRUE(qmtest::waitUntil([&] { return !server.requests().isEmpty(); }, 30s));
    QElapsedTimer timer;
    timer.start();
    op->cancel();
    EXPECT_TRUE(qmtest::waitUntil([&] { return next.load(); }, 30s));
    // Nine seconds is just under the ten-second limit, so a fetch that ended by its own time limit
    // instead of by the cancel would fail here.
    EXPECT_LT(timer.elapsed(), 9000) << "the cancel did not end the wait";
    EXPECT_EQ(op->metadata(), std::nullopt);
}

// Keeps the log messages during a test, because some outcomes, such as a failed fetch, change
// nothing in the store and can only be awaited through what is logged.
class LinkTitleStoreTest : public kitfixture::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        m_sink = platform::Logger::addSink([this](const platform::LogEntry& e) {
            // Messages can come from the queue's and the store's threads as well as the main one,
            // so both the sink and logged() take the lock.
            std::lock_guard lock(m_mutex);
            m_messages << e.message;
        });
    }
    void TearDown() override {
        // The sink refers to this fixture, so it is removed first and nothing logged while the
        // store is taken down reaches it.
        platform::Logger::removeSink(m_sink);
        StoreTest::TearDown();
    }
    // Messages that begin or end with `text`.
    int logged(const QString& prefix) {
        std::lock_guard lock(m_mutex);
        int n = 0;
        // Each message adds at most one, even if the text stands at both its beginning and its
        // end.
        for (const QString& m : m_messages) n += m.startsWith(prefix) || m.endsWith(prefix);
        return n;
    }
    // Saved before the ID is handed out, because the title is written from another context that
    // finds the item in the store. It is saved as synced, so a false flag later shows that the
    // title was written. The default title is null, not empty.
    store::ObjectID saveLinkItem(const QString& title = QString()) {
        auto* item = view().insert<PasteItem>();
        item->setText("link");
        item->setTitle(title);
        item->setChecksum("c");
        item->setBaseUniformType("public.url");
        item->setTimestamp(QDateTime::currentDateTimeUtc());
        item->setSynced(true);
        save(view());
        return item->objectID();
    }
    PasteItem* viewItem(const store::ObjectID& id) { return view().existingObject<PasteItem>(id); }

    int m_sink = 0;
    std::mutex m_mutex;
    QStringList m_messages;
};

TEST_F(LinkTitleStoreTest, FetchedTitleBecomesTheItemsTitle) {
    linktest::Server server([](const Request& r) {
        if (r.path == "/down") {
            Reply reply;
            reply.status = 500;
            return reply;
        }
        return Reply::html("<title>Fetched</title>");
    });
    platform::OperationQueue queue(QStringLiteral("syncQueue"));
    // The fetcher is given the queue and the store controller by reference, so the queue is
    // declared before it and is destroyed after it.
    LinkMetadataFetcher fetcher(queue, *pc, shortLimits());
    const store::ObjectID fresh = saveLinkItem();
    const store::ObjectID kept = saveLinkItem("User's own");

    fetcher.addFetchMetadataOperation(server.url("/page"), fresh);
    fetcher.addFetchMetadataOperation(server.url("/down"), kept);
    ASSERT_TRUE(qmtest::waitUntil([&] { return viewItem(fresh) && viewItem(fresh)->title() == "Fetched"; }, 60s));
    EXPECT_FALSE(viewItem(fresh)->synced()) << "the new title must reach the other devices";
    // The failed fetch leaves the item as it was, so there is nothing in the store to wait for.
    // The log message shows that the saving step was reached, and waiting for the background work
    // lets it finish before the title is read.
    ASSERT_TRUE(qmtest::waitUntil([&] { return logged("Saving metadata for no title") == 1; }, 60s));
    pc->waitForBackgroundWork();
    EXPECT_EQ(viewItem(kept)->title(), QString("User's own")) << "a failed fetch keeps the title there is";
}

TEST_F(LinkTitleStoreTest, CapturedLinksArriveThroughTheHandOff) {
    linktest::Server server([](const Request&) { return Reply::html("<title>Handed</title>"); });
    platform::OperationQueue queue(QStringLiteral("syncQueue"));
    const store::ObjectID id = saveLinkItem();
    {
        // The inner block sets the fetcher's lifetime: while it exists, links given to the static
        // hand-off reach it, and after the closing brace they have nowhere to go.
        LinkMetadataFetcher fetcher(queue, *pc, shortLimits());
        fetcher.installAsHandOff();
        LinkMetadataHandOff::addFetchMetadataOperation(server.url("/page"), id);
        ASSERT_TRUE(qmtest::waitUntil([&] { return viewItem(id)->title() == "Handed"; }, 60s));
    }
    // With the fetcher gone the hand-off drops links again.
    LinkMetadataHandOff::addFetchMetadataOperation(server.url("/again"), id);
    // Dropping a link gives no signal, so the test simply lets 200 ms pass. The count of one
    // request afterwards is the page fetched inside the block.
    qmtest::waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(LinkTitleStoreTest, TitleForAnItemThatIsGoneChangesNothing) {
    const store::ObjectID id = saveLinkItem();
    view().deleteObject(viewItem(id));
    save(view());
    // Starts out holding an error, so the last expectation can pass only if the task ran and
    // setItemTitle returned no error for the missing item.
    std::optional<store::Error> error = store::Error();
    pc->performBackgroundTask([&](store::Context& c) { error = LinkMetadataFetcher::setItemTitle(QString("t"), id, c); });
    pc->waitForBackgroundWork();
    EXPECT_EQ(error.has_value(), false);
}

TEST_F(LinkTitleStoreTest, FetcherGoneBeforeTheFetchEndsStoresNothing) {
    linktest::Server server([](const Request&) { return Reply::html("<title>Late</title>"); });
    platform::OperationQueue queue(QStringLiteral("syncQueue"));
    const store::ObjectID id = saveLinkItem();
    {
        LinkMetadataFetcher fetcher(queue, *pc, shortLimits());
        // The fetcher is destroyed straight after this call, but the operation stays in the queue,
        // which lives on. It runs to its end and must then find that there is no fetcher left to
        // store the title.
        fetcher.addFetchMetadataOperation(server.url("/page"), id);
    }
    ASSERT_TRUE(qmtest::waitUntil([&] { return logged("is completed") == 1; }, 60s));
    pc->waitForBackgroundWork();
    // The prefix covers the message for a fetched title as well as the "no title" one, so zero
    // means that the saving step was not entered at all.
    EXPECT_EQ(logged("Saving metadata for"), 0);
    EXPECT_TRUE(viewItem(id)->title().isNull());
}

} // namespace
