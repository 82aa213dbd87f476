// quillmar-cloudd on loopback: two clients, error mapping, tokens, malformed requests, crashes.
#include "CloudServer/tests/ServerFixture.h"

#include "CloudServer/HttpRequest.h"
#include "Platform/Cloud/CloudKit.h"
#include "Platform/Cloud/HttpDatabase.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace ck;
using namespace cloudtest;

namespace {

const QString kContainer = "iCloud.app.quillmar.Quillmar";
const ZoneID kZone("Quillmar");

// Acts as one device, with its own container, asset folder and queue. Two of them with the same
// token are two devices of one account.
struct Client {
    std::shared_ptr<Container> container;
    OperationQueue queue{"client"};

    Client(const QUrl& url, const QString& token, const QString& assets) : container(makeHttpContainer(kContainer, url, token, assets)) {}

    // Blocks until the operation has ended. The methods below rely on that, as their completion
    // blocks write to locals by reference.
    void run(const std::shared_ptr<DatabaseOperation>& op) {
        op->database = container->privateCloudDatabase();
        queue.addOperation(op);
        queue.waitUntilAllOperationsAreFinished();
    }
    OptionalError makeZone() {
        // Stays an error if the completion block is never called, so silence does not look like
        // success. An empty result means the zone was saved.
        OptionalError e = Error(ErrorCode::InternalError, "not called");
        auto op = std::make_shared<ModifyRecordZonesOperation>(std::vector<RecordZone>{RecordZone(kZone)}, std::vector<ZoneID>{});
        op->modifyRecordZonesCompletionBlock = [&](auto&, auto&, const OptionalError& err) { e = err; };
        run(op);
        return e;
    }
    OptionalError save(std::vector<Record> records, std::vector<RecordID> remove = {}) {
        OptionalError e = Error(ErrorCode::InternalError, "not called");
        auto op = std::make_shared<ModifyRecordsOperation>(std::move(records), std::move(remove));
        // AllKeys writes the records without comparing versions, so tests can save a name again
        // without fetching it first.
        op->savePolicy = SavePolicy::AllKeys;
        op->modifyRecordsCompletionBlock = [&](auto&, auto&, const OptionalError& err) { e = err; };
        run(op);
        return e;
    }
    // All changes since the token: changed names, deleted names; the new token in `token`.
    std::pair<QStringList, QStringList> pull(std::optional<ServerChangeToken>& token, OptionalError* error = nullptr) {
        // An empty token asks for everything from the start.
        QStringList changed, deleted;
        auto op = std::make_shared<FetchRecordZoneChangesOperation>(
            std::vector<ZoneID>{kZone}, std::map<ZoneID, ZoneConfiguration>{{kZone, ZoneConfiguration{token, 0, std::nullopt}}});
        op->recordChangedBlock = [&](const Record& r) { changed << r.recordID().recordName; };
        op->recordWithIDWasDeletedBlock = [&](const RecordID& id, const QString&) { deleted << id.recordName; };
        op->recordZoneFetchCompletionBlock = [&](const ZoneID&, const std::optional<ServerChangeToken>& t, const QByteArray&, bool,
                                                 const OptionalError& e) {
            // The token moves on only when the zone succeeded, so after an error the caller still
            // holds the one it sent.
            if (!e) token = t;
            if (error) *error = e;
        };
        run(op);
        return {changed, deleted};
    }
};

// The title follows from the name, so item("i1") holds "copied text i1".
Record item(const QString& name) {
    Record r("PasteItem", RecordID(name, kZone));
    r.set("title", "copied text " + name);
    return r;
}

// Gives each test a new server over an empty folder with two accounts. The accounts are added by
// separate runs of the program before the server starts on that folder.
class CloudServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<ServerProcess>(freshDir("cloudd"));
        aliceToken = server->addAccount("alice");
        bobToken = server->addAccount("bob");
        ASSERT_TRUE(aliceToken.startsWith("qmc_"));
        ASSERT_TRUE(server->start());
    }
    std::unique_ptr<ServerProcess> server;
    QString aliceToken, bobToken;
};

} // namespace

// Two devices of one account: A's save wakes B's waiting poll, B pulls both records and the asset,
// and B's deletion travels back to A.
TEST_F(CloudServerTest, TwoClientsSyncThroughTheServerAndHearOfChanges) {
    Client a(server->url(), aliceToken, freshDir("assets-a"));
    // A different asset folder from A's, so the file B opens at the end cannot be A's copy.
    Client b(server->url(), aliceToken, freshDir("assets-b"));
    ASSERT_FALSE(a.makeZone());
    Subscription sub("PrivateSubscriptionID-Quillmar");
    sub.notificationInfo.shouldSendContentAvailable = true;
    auto subOp = std::make_shared<ModifySubscriptionsOperation>(std::vector<Subscription>{sub}, std::vector<QString>{});
    b.run(subOp);

    PushListener listener(b.container->privateCloudDatabase());
    listener.setPollTimeout(5000);
    QSignalSpy spy(&listener, &PushListener::remoteNotification);
    listener.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the first wait is out

    const QString file = freshDir("files") + "/image.png";
    {
        // The block closes the file, so all 100000 bytes are on disk before the asset is uploaded.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100000, 'i'));
    }
    Record withAsset = item("i1");
    withAsset.set("data", Asset(file));
    ASSERT_FALSE(a.save({withAsset, item("i2")}));
    EXPECT_TRUE(qmtest::waitUntil([&] { return spy.count() >= 1; }, std::chrono::milliseconds(10000)));

    std::optional<ServerChangeToken> tokenB;
    auto [changed, deleted] = b.pull(tokenB);
    // Sorted because the test does not depend on the order in which changes arrive.
    changed.sort();
    EXPECT_EQ(changed, (QStringList{"i1", "i2"}));
    ASSERT_TRUE(tokenB);

    // B deletes; A hears of it from its own token.
    std::optional<ServerChangeToken> tokenA;
    // Only moves A's token past i1 and i2. The next pull then reports the deletion alone, and its
    // list of changes is empty.
    a.pull(tokenA);
    ASSERT_FALSE(b.save({}, {RecordID("i2", kZone)}));
    auto [changedA, deletedA] = a.pull(tokenA);
    EXPECT_TRUE(changedA.isEmpty());
    EXPECT_EQ(deletedA, QStringList{"i2"});

    // The asset reached B's own cache, whole.
    std::optional<Record> fetched;
    auto fetch = std::make_shared<FetchRecordsOperation>(std::vector<RecordID>{RecordID("i1", kZone)});
    fetch->perRecordCompletionBlock = [&](const std::optional<Record>& r, const RecordID&, const OptionalError&) { fetched = r; };
    b.run(fetch);
    ASSERT_TRUE(fetched);
    // Reads the file behind the fetched asset and not just its record, so the content itself is
    // compared.
    QFile got(fetched->object("data").asset()->localPath());
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), QByteArray(100000, 'i'));
    listener.stop();
}

// Has the server produce one failure after another and checks the code that the client sees,
// ending with a server that is down and a host that does not exist.
TEST_F(CloudServerTest, ErrorsMapToTheServicesCodes) {
    Client a(server->url(), aliceToken, freshDir("assets"));
    ASSERT_FALSE(a.makeZone());
    auto http = std::make_shared<HttpService>(server->url(), aliceToken);
    // Sets up a fault over plain HTTP, beside the client under test, so that the client's next
    // operation runs into it.
    auto inject = [&](const QJsonObject& fault) {
        auto r = http->call("POST", "_test/fault", QJsonDocument(fault).toJson());
        ASSERT_FALSE(r.error);
    };
    struct Case {
        const char* name;
        int code;
        // Negative means that no delay is sent and none may come back. Zero is a real value:
        // "unavailable" sends 0.0 and expects 0, while "quota" leaves the key out and expects
        // nothing.
        double retryAfter;
    };
    const Case cases[] = {
        {"rate limited", int(ErrorCode::RequestRateLimited), 3.0},
        {"unavailable", int(ErrorCode::ServiceUnavailable), 0.0},
        {"zone busy", int(ErrorCode::ZoneBusy), 1.5},
        {"quota", int(ErrorCode::QuotaExceeded), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject f{{"kind", "failNext"}, {"code", c.code}, {"operation", "modifyRecords"}};
        if (c.retryAfter >= 0) f["retryAfter"] = c.retryAfter;
        inject(f);
        // Uses up the fault injected just above, so each round starts without one left over.
        auto e = a.save({item("x")});
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code(), c.code);
        if (c.retryAfter >= 0) EXPECT_EQ(e->retryAfterSeconds(), c.retryAfter);
        else EXPECT_FALSE(e->retryAfterSeconds());
    }
    // With nothing injected the same save goes through, which shows that the faults did not
    // linger.
    EXPECT_FALSE(a.save({item("x")}));

    // The account's state.
    inject(QJsonObject{{"kind", "accountState"}, {"code", int(ErrorCode::AccountTemporarilyUnavailable)}});
    EXPECT_EQ(a.save({item("y")})->code(), int(ErrorCode::AccountTemporarilyUnavailable));
    // The account state stays until it is changed, unlike the faults above. Code 0 clears it,
    // which the pulls and saves below need.
    inject(QJsonObject{{"kind", "accountState"}, {"code", 0}});

    // Expired tokens and a zone the user deleted.
    std::optional<ServerChangeToken> token;
    // Fetches a good token first, so that there is one for the next call to expire.
    a.pull(token);
    ASSERT_FALSE(http->call("POST", "_test/expire", R"({"zone":"Quillmar"})").error);
    OptionalError zoneError;
    a.pull(token, &zoneError);
    ASSERT_TRUE(zoneError);
    EXPECT_EQ(zoneError->code(), int(ErrorCode::ChangeTokenExpired));
    ASSERT_FALSE(http->call("POST", "_test/userDeleteZone", R"({"zone":"Quillmar"})").error);
    auto e = a.save({item("z")});
    ASSERT_TRUE(e);
    // The error of the whole save only wraps the cause, which is found under the record's own ID.
    EXPECT_EQ(e->partialErrorsByItemID().at(ItemID(RecordID("z", kZone))).code(), int(ErrorCode::UserDeletedZone));

    // Nobody listens: network failure, without retry-after.
    const quint16 port = server->port();
    // Nothing accepts connections on the port now, so the next save fails at connecting and not
    // with an answer from the server.
    server->stop();
    auto down = a.save({item("w")});
    ASSERT_TRUE(down);
    EXPECT_EQ(down->code(), int(ErrorCode::NetworkFailure));
    EXPECT_FALSE(down->retryAfterSeconds());
    (void)port;
    // Names under .invalid never resolve. This is a failed lookup and not a refused connection,
    // and it has a code of its own.
    Client nowhere(QUrl("http://no-such-host.invalid:8452"), aliceToken, freshDir("assets"));
    auto unreachable = nowhere.makeZone();
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->code(), int(ErrorCode::NetworkUnavailable));
}

// Tries tokens that are nearly right, empty or made up, and then a good token of another account,
// against data that Alice has stored.
TEST_F(CloudServerTest, ForgedAndForeignTokensAreRefused) {
    Client alice(server->url(), aliceToken, freshDir("assets"));
    ASSERT_FALSE(alice.makeZone());
    ASSERT_FALSE(alice.save({item("private")}));

    QString forged = aliceToken;
    // Changes the last character and nothing else: a final A becomes B, anything else becomes A.
    // The result has the right length and prefix but is never the real token.
    forged[forged.size() - 1] = forged.back() == 'A' ? 'B' : 'A';
    for (const QString& t : {forged, QString(), QString("Bearer"), QString("qmc_") + QString(40, 'x')}) {
        SCOPED_TRACE(t.toStdString());
        Client c(server->url(), t, freshDir("assets"));
        auto e = c.makeZone();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code(), int(ErrorCode::NotAuthenticated));
        HttpService raw(server->url(), t);
        // The client above sees only the mapped code, so this call checks the HTTP status itself.
        EXPECT_EQ(raw.call("POST", "db/" + kContainer + "/private/zones:fetch", "{}").status, 401);
    }
    // Bob's good token reaches Bob's data only.
    Client bob(server->url(), bobToken, freshDir("assets"));
    std::optional<ServerChangeToken> token;
    OptionalError e;
    bob.pull(token, &e);
    ASSERT_TRUE(e);
    // Alice has a zone of this name, yet for Bob it does not exist until he makes his own.
    EXPECT_EQ(e->code(), int(ErrorCode::ZoneNotFound));
    ASSERT_FALSE(bob.makeZone());
    // The failed pull left the token empty, so this asks for everything in Bob's zone. Alice's
    // record "private" must not be in it.
    auto [changed, deleted] = bob.pull(token);
    EXPECT_TRUE(changed.isEmpty());

    // The token is stored only as a hash.
    QFile db(server->dataDir() + "/cloud.sqlite");
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    EXPECT_FALSE(db.readAll().contains(aliceToken.toLatin1()));
}

TEST_F(CloudServerTest, MalformedRequestsGetErrorsAndTheServerStays) {
    // Sends the bytes as they are over a new connection, so one bad request cannot disturb the
    // next. Reading ends with the blank line after the headers or after 3 s of silence, and the
    // first 12 bytes are just "HTTP/1.1 400" or its like.
    auto raw = [&](const QByteArray& bytes) {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", server->port());
        EXPECT_TRUE(s.waitForConnected(5000));
        s.write(bytes);
        s.waitForBytesWritten(5000);
        QByteArray got;
        while (s.waitForReadyRead(3000)) {
            got += s.readAll();
            if (got.contains("\r\n\r\n")) break;
        }
        return got.left(12);
    };
    const QByteArray auth = "Authorization: Bearer " + aliceToken.toLatin1() + "\r\n";
    const QByteArray path = "/v1/db/" + kContainer.toLatin1() + "/private/records:modify";
    // Adds a correct head and length, so that only the body can be at fault.
    auto post = [&](const QByteArray& body) {
        return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    struct Case {
        const char* name;
        QByteArray request;
        QByteArray status;
    };
    // Most cases break one thing in a request that is otherwise in order. "body over the cap"
    // sends no body at all, so 413 has to come from the announced length. "unknown endpoint"
    // carries no token and still expects 404, not 401. "good" goes through the same helper as the
    // bad bodies, which shows that the helper's own head is accepted.
    const Case cases[] = {
        {"garbage", "\x01\x02 hello\r\n\r\n", "HTTP/1.1 400"},
        {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", "HTTP/1.1 505"},
        {"huge head", "GET /" + QByteArray(40000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 431"},
        {"body over the cap", "POST " + path + " HTTP/1.1\r\n" + auth + "Content-Length: 999999999\r\n\r\n", "HTTP/1.1 413"},
        {"chunked", "POST " + path + " HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 501"},
        {"deep JSON", post(QByteArray(100, '[') + QByteArray(100, ']')), "HTTP/1.1 400"},
        {"not JSON", post("{\"policy\":"), "HTTP/1.1 400"},
        {"wrong kinds", post(R"({"policy":0,"save":[{"recordType":5}]})"), "HTTP/1.1 400"},
        {"unknown endpoint", "GET /v1/../../etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
        {"asset name", "GET /v1/assets/..%2F..%2Fetc%2Fpasswd HTTP/1.1\r\n" + auth + "\r\n", "HTTP/1.1 404"},
        {"no token", "POST " + path + " HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", "HTTP/1.1 401"},
        {"good", post(R"({"policy":2,"save":[]})"), "HTTP/1.1 200"},
    };
    // EXPECT and not ASSERT, so one wrong status does not hide the cases after it.
    for (const auto& c : cases) EXPECT_EQ(raw(c.request), c.status) << c.name;
    // Sent after all the bad requests, and without a token, to see that the server still answers.
    EXPECT_EQ(raw("GET /health HTTP/1.1\r\n\r\n"), "HTTP/1.1 200");
}

// Open, idle connections must not hold up the shutdown or turn it into a crash.
TEST_F(CloudServerTest, StopsCleanlyWhileClientsAreConnected) {
    std::vector<std::unique_ptr<QTcpSocket>> open;
    for (int i = 0; i < 3; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost("127.0.0.1", server->port());
        ASSERT_TRUE(s->waitForConnected(5000));
        // Answered, and the connection stays open for the next request.
        s->write("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
        // Waiting for the answer proves that the server itself has taken the connection, which a
        // finished connect alone does not.
        ASSERT_TRUE(s->waitForReadyRead(5000));
        EXPECT_TRUE(s->readAll().startsWith("HTTP/1.1 200"));
        // Keeps the socket alive beyond the loop, since its destructor would close the connection.
        open.push_back(std::move(s));
    }
    QProcess* p = server->process();
    ASSERT_NE(p, nullptr);
    // Signals the process directly, because the fixture's stop() would kill a server that hangs
    // and so hide the failure.
    p->terminate();
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
}

// Kills the server in the middle of a stream of writes, starts it again over the same folder and
// looks for each batch it had confirmed.
TEST_F(CloudServerTest, AKilledServerKeepsEveryAcknowledgedWrite) {
    Client a(server->url(), aliceToken, freshDir("assets"));
    ASSERT_FALSE(a.makeZone());
    // Shared between the writer thread and the test, hence atomic.
    std::atomic<int> acknowledged{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        auto http = std::make_shared<HttpService>(server->url(), aliceToken);
        // Keeps the last request from waiting long once the server is dead, so join() below
        // returns soon.
        http->setTimeoutSeconds(5);
        for (int i = 0; !stop; ++i) {
            ModifyRecordsRequest req;
            // Batch 3 holds k3-0 to k3-19, so the names can be rebuilt from the batch number
            // alone.
            for (int j = 0; j < 20; ++j) req.save.push_back(item(QString("k%1-%2").arg(i).arg(j)));
            req.policy = SavePolicy::AllKeys;
            auto r = http->modifyRecords(Scope{kContainer, DatabaseScope::Private}, req);
            if (r.error) break;
            // Raised only after a reply without error. The batch that the kill cuts off is not
            // counted, and it may or may not be stored.
            acknowledged = i + 1;
        }
    });
    ASSERT_TRUE(qmtest::waitUntil([&] { return acknowledged >= 10; }, std::chrono::milliseconds(20000)));
    // The writer is still running here, so the kill can fall at any point of a write.
    server->kill();
    stop = true;
    writer.join();
    // Read after the join, since the writer may have counted another batch after the wait above
    // ended.
    const int acked = acknowledged;
    ASSERT_TRUE(server->start());
    // Made after the restart, as the new process may listen on another port.
    Client again(server->url(), aliceToken, freshDir("assets"));
    std::optional<ServerChangeToken> token;
    auto [changed, deleted] = again.pull(token);
    // At least 10 batches of 20 are looked up, so 200 names or more. Other names in the set are no
    // error.
    QSet<QString> names(changed.begin(), changed.end());
    for (int i = 0; i < acked; ++i)
        for (int j = 0; j < 20; ++j) ASSERT_TRUE(names.contains(QString("k%1-%2").arg(i).arg(j))) << i << " " << j;
}

// Runs the program's commands without the fixture and checks exit codes and messages.
TEST(CloudServerCommandLine, RefusesOpenAddressesWithoutTlsAndExplainsItself) {
    int code = 0;
    QString errors;
    runCloudd({"serve", "--data", freshDir("open"), "--listen", "0.0.0.0:0"}, &code, &errors);
    EXPECT_NE(code, 0);
    EXPECT_TRUE(errors.contains("without TLS")) << errors.toStdString();
    // Loopback needs no TLS, so here the refusal comes from the certificate option and not from
    // the address.
    runCloudd({"serve", "--data", freshDir("open"), "--listen", "127.0.0.1:0", "--tls-cert", "/nonexistent"}, &code, &errors);
    EXPECT_NE(code, 0);
    const QString help = runCloudd({"--help"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(help.contains("account add NAME"));
    runCloudd({"serve", "--bogus"}, &code, &errors);
    // An unknown option has the exact code 2, where the refusals above only have to differ from 0.
    EXPECT_EQ(code, 2);
    // A token is printed once, and a second account of the name is refused.
    const QString dir = freshDir("accounts");
    const QString t = runCloudd({"account", "add", "carol", "--data", dir}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(t.startsWith("qmc_"));
    // Uses the same folder as the line before, or the name would still be free.
    runCloudd({"account", "add", "carol", "--data", dir}, &code, &errors);
    EXPECT_NE(code, 0);
}

// Feeds two requests that arrive back to back to the parser, the first one byte at a time, and
// checks that neither takes bytes from the other.
TEST(CloudServerDecoder, RequestsAreParsedIncrementally) {
    cloudd::RequestParser p;
    const QByteArray req = "POST /v1/assets:missing HTTP/1.1\r\nContent-Length: 13\r\n\r\n{\"hashes\":[]}GET /health HTTP/1.1\r\n\r\n";
    cloudd::RequestParser::State s = cloudd::RequestParser::State::NeedMore;
    int i = 0;
    // The step runs before the condition is tested, so at the end i is one past the last byte
    // used. The body is the 13 bytes announced, which leaves i at the G of the second request.
    for (; i < req.size() && s == cloudd::RequestParser::State::NeedMore; ++i) s = p.feed(req.mid(i, 1));
    ASSERT_EQ(s, cloudd::RequestParser::State::Done);
    p.append(req.mid(i)); // what came behind it waits for next()
    EXPECT_EQ(p.request().body, "{\"hashes\":[]}");
    auto call = cloudd::decodeCall(p.request());
    ASSERT_TRUE(std::holds_alternative<cloudd::Call>(call));
    EXPECT_EQ(std::get<cloudd::Call>(call).kind, cloudd::Call::Kind::AssetsMissing);
    ASSERT_EQ(p.next(), cloudd::RequestParser::State::Done);
    EXPECT_EQ(p.request().path, "/health");
    // An object, an array and an object make 3. The brackets inside the string do not count.
    EXPECT_EQ(cloudd::jsonDepth(R"({"a":[{"b":"]]]"}]})"), 3);
    // Two arrays are opened and one is closed, and unbalanced input gives -1.
    EXPECT_EQ(cloudd::jsonDepth("[[]"), -1);
}

// Makes the same call with and without trust in the server's certificate, so trust alone decides
// between success and refusal.
TEST(CloudServerTls, ServesHttpsWithItsCertificateAndClientsCheckIt) {
    const QString dir = freshDir("tls");
    QProcess openssl;
    // A self-signed certificate for two days. -nodes leaves the key without a passphrase, and the
    // IP entry is needed because clients compare the certificate with the address they connect to.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1", "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem"});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    ServerProcess server(dir + "/data", {"--tls-cert", dir + "/cert.pem", "--tls-key", dir + "/key.pem"});
    const QString token = server.addAccount("alice");
    ASSERT_TRUE(server.start());
    // The fixture's url() is http in every case, so the scheme is changed here.
    QUrl url = server.url();
    url.setScheme("https");

    HttpService trusting(url, token);
    // The certificate signed itself, so trusting it directly is enough.
    trusting.setTrustedCertificates(QSslCertificate::fromPath(dir + "/cert.pem"));
    auto ok = trusting.modifyZones(Scope{kContainer, DatabaseScope::Private}, {{RecordZone(kZone)}, {}});
    EXPECT_FALSE(ok.error) << (ok.error ? ok.error->logDescription().toStdString() : "");

    HttpService doubting(url, token);
    auto refused = doubting.modifyZones(Scope{kContainer, DatabaseScope::Private}, {{RecordZone(kZone)}, {}});
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), int(ErrorCode::NetworkFailure));

    // Plain http to the TLS port gets nowhere either.
    HttpService plain(server.url(), token);
    // Bounds the wait in case the server, expecting a TLS handshake, sends no answer.
    plain.setTimeoutSeconds(5);
    EXPECT_TRUE(plain.modifyZones(Scope{kContainer, DatabaseScope::Private}, {{RecordZone(kZone)}, {}}).error);
}
