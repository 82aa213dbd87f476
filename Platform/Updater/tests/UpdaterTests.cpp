/*
 * Checks version ordering, feed parsing, Ed25519 verification and complete update checks, the last
 * against an HTTP server inside the test process. The session tests share one fixture that signs a
 * package with a fresh key and serves it beside a feed built by feedXml. A test fills servedFeed,
 * builds an updater with makeUpdater, drives it with runCheck and then reads what the fake driver,
 * the fake installer and the server recorded. The feed has to be in place before the check starts,
 * because the server reads it when the request comes in.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <memory>

#include "Platform/CrashReport/tests/LoopbackHttpServer.h"
#include "Platform/Updater/Appcast.h"
#include "Platform/Updater/Signature.h"
#include "Platform/Updater/Updater.h"
#include "Platform/Updater/Version.h"
#include "testing/TestSupport.h"

using namespace updater;

namespace {

// A fresh Ed25519 key pair, as the release tooling makes one.
struct KeyPair {
    // The deleter is a function pointer and part of the type, so it has to be given here even
    // while the key is still null.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};

    // The context must be initialised for key generation before the second call, which allocates
    // the key into k. The key does not depend on the context afterwards, so the context is freed
    // first and the key's ownership then passes to the smart pointer.
    KeyPair() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY* k = nullptr;
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &k);
        EVP_PKEY_CTX_free(ctx);
        key.reset(k);
    }
    // Exports the bare 32 key bytes without a DER or PEM wrapper, which gives 44 base64
    // characters.
    QString publicKeyBase64() const {
        unsigned char raw[32];
        // In and out value: the call reads it as the buffer's capacity and writes back the bytes
        // used.
        size_t n = sizeof(raw);
        EVP_PKEY_get_raw_public_key(key.get(), raw, &n);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), int(n)).toBase64());
    }
    // Ed25519 does its own hashing, so the digest argument stays null and the message goes through
    // the one-shot EVP_DigestSign; the update and final calls do not work with this key type. The
    // 64 signature bytes become 88 base64 characters.
    QString sign(const QByteArray& data) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key.get());
        unsigned char sig[64];
        size_t n = sizeof(sig);
        EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(sig), int(n)).toBase64());
    }
};

} // namespace

TEST(VersionComparison, Table) {
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"1.0", "1.0", 0},
        {"1.0", "1.0.0", 0},
        {"1.0.0.0", "1", 0},
        {"1.2.10", "1.2.9", 1},
        {"1.10", "1.9", 1},
        {"2", "10", -1},
        {"010", "10", 0},
        {"1.0.1", "1.0", 1},
        {"1.0b2", "1.0", -1},
        {"1.0 beta 1", "1.0 beta 2", -1},
        {"1.0a1", "1.0b1", -1},
        {"1.0B1", "1.0b1", 0},
        {"1.0.1", "1.0b5", 1},
        {"123", "122", 1},
        {"99999999999999999999", "99999999999999999998", 1},
        {"", "0", 0},
        {"", "1", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign. The test relies on the results being exactly
        // -1, 0 and 1, which is narrower than the "less or greater than zero" promised by the
        // header.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

// The first item carries its version as attributes of the enclosure, the second as child elements
// of the item, and both forms must be read. The third item has no enclosure and the fourth no
// version, so two of the four remain.
TEST(AppcastParser, ReadsItemsVersionsNotesAndEnclosure) {
    const QByteArray xml = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:qm="https://quillmar.app/xml-namespaces/update">
  <channel>
    <title>Quillmar Changelog</title>
    <item>
      <title>Version 1.2</title>
      <pubDate>Tue, 29 Dec 2026 10:00:00 +0000</pubDate>
      <qm:releaseNotesLink>https://example.com/notes/1.2.html</qm:releaseNotesLink>
      <description><![CDATA[<ul><li>Faster search</li></ul>]]></description>
      <enclosure url="https://example.com/quillmar_1.2_amd64.deb" length="123456"
                 type="application/vnd.debian.binary-package"
                 qm:version="120" qm:shortVersionString="1.2" qm:edSignature="c2ln"/>
    </item>
    <item>
      <title>Version 1.1</title>
      <qm:version>110</qm:version>
      <qm:shortVersionString>1.1</qm:shortVersionString>
      <enclosure url="https://example.com/quillmar_1.1_amd64.deb" length="oops"/>
    </item>
    <item><title>No download</title><qm:version>130</qm:version></item>
    <item><title>No version</title><enclosure url="https://example.com/x.deb"/></item>
  </channel>
</rss>)";
    const AppcastResult r = parseAppcast(xml);
    ASSERT_TRUE(r.appcast) << r.error.toStdString();
    EXPECT_EQ(r.appcast->title, "Quillmar Changelog");
    // An assertion rather than an expectation, because the items are indexed below.
    ASSERT_EQ(r.appcast->items.size(), 2) << "items that cannot be installed are left out";

    const AppcastItem& a = r.appcast->items[0];
    EXPECT_EQ(a.title, "Version 1.2");
    EXPECT_EQ(a.version, "120");
    EXPECT_EQ(a.displayVersionString(), "1.2");
    EXPECT_EQ(a.fileURL, QUrl("https://example.com/quillmar_1.2_amd64.deb"));
    EXPECT_EQ(a.contentLength, 123456);
    EXPECT_EQ(a.mimeType, "application/vnd.debian.binary-package");
    EXPECT_EQ(a.edSignature, "c2ln");
    EXPECT_EQ(a.itemDescription, "<ul><li>Faster search</li></ul>");
    EXPECT_EQ(a.releaseNotesURL, QUrl("https://example.com/notes/1.2.html"));
    EXPECT_EQ(a.date, QDateTime(QDate(2026, 12, 29), QTime(10, 0), Qt::UTC));

    const AppcastItem& b = r.appcast->items[1];
    EXPECT_EQ(b.version, "110") << "the item's own version when the enclosure has none";
    EXPECT_EQ(b.displayVersionString(), "1.1");
    // A length of "oops" is no number and reads as 0; the item is kept all the same.
    EXPECT_EQ(b.contentLength, 0);
    EXPECT_TRUE(b.edSignature.isEmpty());

    // Item 130 has the highest number but no download, so 120 has to be the best choice.
    EXPECT_EQ(bestUpdate(*r.appcast, "110")->version, "120");
    // An equal version is not an update.
    EXPECT_FALSE(bestUpdate(*r.appcast, "120"));
    EXPECT_EQ(newerItems(*r.appcast, "100").size(), 2);
    EXPECT_EQ(newerItems(*r.appcast, "100").first().version, "120");
}

TEST(AppcastParser, RefusesWhatIsNotAFeed) {
    const struct {
        const char* xml;
        const char* error;
    } cases[] = {
        {"", "empty"},
        {"<html><body>Not found</body></html>", "not an RSS document"},
        {"<rss><channel><item><title>x</title></channel></rss>", "not valid XML"},
        {"\x89PNG\r\n\x1a\n", "not valid XML"},
    };
    for (const auto& c : cases) {
        const AppcastResult r = parseAppcast(c.xml);
        EXPECT_FALSE(r.appcast) << c.xml;
        // The expected text is matched as a part of the message, so the parser may add details
        // such as a position.
        EXPECT_TRUE(r.error.contains(c.error)) << c.xml << ": " << r.error.toStdString();
    }
    // A well-formed feed without items is a valid result with an empty list, to be told apart from
    // a parse failure.
    const AppcastResult empty = parseAppcast("<rss version=\"2.0\"><channel/></rss>");
    ASSERT_TRUE(empty.appcast);
    EXPECT_TRUE(empty.appcast->items.isEmpty());
}

TEST(UpdateSignature, OnlyTheRightKeyOverTheSameBytesPasses) {
    const KeyPair key;
    const KeyPair other;
    const QByteArray data = "package bytes";
    const QString good = key.sign(data);
    QByteArray tampered = data;
    // Only the case of the first letter changes, so the length stays equal and the signature alone
    // can tell the two apart.
    tampered[0] = 'P';

    EXPECT_TRUE(verifyEd25519(data, good, key.publicKeyBase64()).valid);
    EXPECT_FALSE(verifyEd25519(tampered, good, key.publicKeyBase64()).valid);
    // This signature is genuine for the data, but it comes from another key.
    EXPECT_FALSE(verifyEd25519(data, other.sign(data), key.publicKeyBase64()).valid);
    EXPECT_FALSE(verifyEd25519(data, good, other.publicKeyBase64()).valid);
    EXPECT_FALSE(verifyEd25519(data, "", key.publicKeyBase64()).valid);
    EXPECT_FALSE(verifyEd25519(data, "not base64!", key.publicKeyBase64()).valid);
    // Valid base64 that decodes to 63 bytes, one short of an Ed25519 signature.
    EXPECT_FALSE(verifyEd25519(data, QString::fromLatin1(QByteArray(63, 'x').toBase64()), key.publicKeyBase64()).valid);
    EXPECT_FALSE(verifyEd25519(data, good, "").valid) << "no key: nothing passes";
    // The same for the key: 31 bytes instead of 32.
    EXPECT_FALSE(verifyEd25519(data, good, QString::fromLatin1(QByteArray(31, 'k').toBase64())).valid);
}

namespace {

// Records what the updater reports and answers offers by itself. Assigning an empty value resets
// the counters, the lists and the choice between the cases of a loop.
struct FakeUserDriver : UserDriver {
    UpdateChoice choice = UpdateChoice::install;
    QList<AppcastItem> offered;
    int notFound = 0;
    QStringList errors;
    int installStarted = 0;

    void showUpdateFound(const AppcastItem& update, const QList<AppcastItem>&, bool,
                         std::function<void(UpdateChoice)> reply) override {
        offered.append(update);
        // The reply comes before showUpdateFound returns, so the updater must cope with an answer
        // in the middle of its own call.
        reply(choice);
    }
    void showUpdateNotFound() override { ++notFound; }
    void showUpdaterError(const QString& message) override { errors.append(message); }
    void showInstallStarted(const AppcastItem&) override { ++installStarted; }
};

// Stands in for the real installation and reports success each time, so a refusal seen by a test
// comes from the updater's checks.
struct FakeInstaller : Installer {
    QStringList files;
    QList<QByteArray> contents;
    bool install(const QString& file, const AppcastItem&, QString*) override {
        files.append(file);
        QFile f(file);
        // The bytes are read during the call, since the file may be gone once the check is over.
        // An unreadable file adds an empty entry, which keeps contents and files at the same
        // index.
        contents.append(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
        return true;
    }
};

struct FixedFeed : UpdaterDelegate {
    QString url;
    // The address is read at the time of the call, so a test can change url between checks.
    QString feedURLString(Updater&) override { return url; }
};

// Member order matters here. The server's handler reads servedFeed and package through this; both
// are declared before the server and are therefore destroyed after it.
class UpdaterSession : public testing::Test {
protected:
    void SetUp() override {
        package = QByteArray(100000, 'p');
        signature = key.sign(package);
        feed.url = server.url("/api/release_manager/app.quillmar.Quillmar.xml").toString();
    }

    // Builds a feed with one item. The version and the signature go in through one two-argument
    // call, so a percent sign inside the version could not be taken for the signature's
    // placeholder.
    QByteArray feedXml(const QString& version, const QString& sig, qint64 length) const {
        return QStringLiteral(R"(<rss version="2.0" xmlns:qm="https://quillmar.app/xml-namespaces/update"><channel>
<item><title>New</title><enclosure url="%1" length="%2" qm:version="%3" qm:edSignature="%4"/></item>
</channel></rss>)")
            .arg(server.url("/download/quillmar_2.0_amd64.deb").toString())
            .arg(length)
            .arg(version, sig)
            .toUtf8();
    }

    // The host version is "100", so a feed with "200" offers an update and one with "100" does
    // not. The installer is owned by the returned updater; the fixture's plain pointer to it is
    // valid as long as that updater lives.
    std::unique_ptr<Updater> makeUpdater(const QString& publicKey) {
        Updater::Configuration c;
        c.publicKey = publicKey;
        c.hostVersion = "100";
        c.downloadDirectory = downloads.path();
        auto u = std::make_unique<Updater>(&driver, &feed, c);
        auto inst = std::make_unique<FakeInstaller>();
        // Taken before the move, which leaves inst empty.
        installer = inst.get();
        u->setInstaller(std::move(inst));
        u->setUserAgentString("Quillmar 100");
        return u;
    }

    // Runs one check to its end.
    void runCheck(Updater& u, bool userInitiated) {
        bool finished = false;
        QObject::connect(&u, &Updater::didFinishUpdateCycle, [&] { finished = true; });
        // The two calls differ in what the driver gets to see: a missing update and an unreadable
        // feed are reported just for a check the user asked for.
        userInitiated ? u.checkForUpdates() : u.checkForUpdatesInBackground();
        ASSERT_TRUE(qmtest::waitUntil([&] { return finished; }, std::chrono::seconds(30)));
    }

    KeyPair key;
    QByteArray package;
    QString signature;
    QByteArray servedFeed;
    // The feed matches by path prefix and the package by its exact path; other paths get a 404.
    // Both bodies are read per request, so a later change of servedFeed takes effect at the next
    // check.
    qmtest::LoopbackHttpServer server{[this](const qmtest::HttpRequest& r) {
        if (r.path.startsWith("/api/release_manager/")) return qmtest::HttpResponse{200, servedFeed, "application/rss+xml"};
        if (r.path == "/download/quillmar_2.0_amd64.deb") return qmtest::HttpResponse{200, package};
        return qmtest::HttpResponse{404, {}};
    }};
    FixedFeed feed;
    FakeUserDriver driver;
    FakeInstaller* installer = nullptr;
    // QTemporaryDir replaces the XXXXXX with random characters and removes the directory with the
    // fixture.
    QTemporaryDir downloads{qmtest::sandboxDir() + "/updates.XXXXXX"};
};

} // namespace

TEST_F(UpdaterSession, AVerifiedDownloadIsInstalled) {
    servedFeed = feedXml("200", signature, package.size());
    auto u = makeUpdater(key.publicKeyBase64());
    runCheck(*u, false);
    ASSERT_EQ(driver.offered.size(), 1);
    EXPECT_EQ(driver.offered[0].version, "200");
    // Has to stop the test on failure, because the first entry is read next.
    ASSERT_EQ(installer->files.size(), 1);
    EXPECT_EQ(installer->contents[0], package);
    // The downloaded file keeps the last part of the address as its name.
    EXPECT_EQ(QFileInfo(installer->files[0]).fileName(), "quillmar_2.0_amd64.deb");
    EXPECT_EQ(driver.installStarted, 1);
    EXPECT_TRUE(driver.errors.isEmpty());
    // Both requests carried our user agent.
    ASSERT_EQ(server.requests().size(), 2);
    for (const auto& r : server.requests()) EXPECT_EQ(r.headers.value("user-agent"), "Quillmar 100");
}

// Each case breaks one condition and leaves the others intact. In the last one the feed announces
// 100001 bytes while the server delivers 100000, although the signature matches the delivered
// bytes.
TEST_F(UpdaterSession, ADownloadThatFailsItsCheckIsRefused) {
    const KeyPair intruder;
    const struct {
        const char* name;
        QString signature;
        QString publicKey;
        qint64 length;
    } cases[] = {
        {"bad signature", intruder.sign(package), key.publicKeyBase64(), package.size()},
        {"no signature", "", key.publicKeyBase64(), package.size()},
        {"no key in this build", signature, "", package.size()},
        {"length differs", signature, key.publicKeyBase64(), package.size() + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the counts of the earlier cases would add up.
        driver = {};
        servedFeed = feedXml("200", c.signature, c.length);
        auto u = makeUpdater(c.publicKey);
        runCheck(*u, false);
        // The offer comes before the download, so it is made even for a package that is refused
        // later.
        EXPECT_EQ(driver.offered.size(), 1);
        EXPECT_TRUE(installer->files.isEmpty());
        EXPECT_EQ(driver.errors.size(), 1) << "a refused installation is always shown";
        EXPECT_TRUE(QDir(downloads.path()).isEmpty()) << "nothing unverified is left on disk";
    }
}

// Feed and host both have version 100. The counter stays at 0 after the background check and
// reaches 1 after the second one, which the user asked for.
TEST_F(UpdaterSession, NoNewerVersionIsShownOnlyWhenTheUserAsked) {
    servedFeed = feedXml("100", signature, package.size());
    auto u = makeUpdater(key.publicKeyBase64());
    runCheck(*u, false);
    EXPECT_EQ(driver.notFound, 0);
    runCheck(*u, true);
    EXPECT_EQ(driver.notFound, 1);
    EXPECT_TRUE(driver.offered.isEmpty());
}

TEST_F(UpdaterSession, FeedAddressMustBeHttps) {
    const struct {
        QString url;
        bool requests;
    } cases[] = {
        {"http://updates.example.com/api/release_manager/app.quillmar.Quillmar.xml", false},
        {"/api/release_manager/app.quillmar.Quillmar.xml", false}, // no base address configured
        {"ftp://updates.example.com/feed.xml", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        driver = {};
        feed.url = c.url;
        auto u = makeUpdater(key.publicKeyBase64());
        // Run as a check by the user, so that the refusal reaches the driver as an error.
        runCheck(*u, true);
        EXPECT_EQ(driver.errors.size(), 1);
        EXPECT_TRUE(server.requests().isEmpty());
    }
}

TEST_F(UpdaterSession, AnUnreadableFeedIsAnErrorForTheUserOnly) {
    servedFeed = "<html>maintenance</html>";
    auto u = makeUpdater(key.publicKeyBase64());
    runCheck(*u, false);
    EXPECT_TRUE(driver.errors.isEmpty()) << "background checks fail quietly";
    runCheck(*u, true);
    // The list also covers the background check before it, so a size of 1 shows that just the
    // second check reported.
    ASSERT_EQ(driver.errors.size(), 1);
    EXPECT_TRUE(driver.errors[0].contains("not an RSS document"));
}

TEST_F(UpdaterSession, LaterInstallsNothing) {
    servedFeed = feedXml("200", signature, package.size());
    driver.choice = UpdateChoice::later;
    auto u = makeUpdater(key.publicKeyBase64());
    runCheck(*u, false);
    EXPECT_EQ(driver.offered.size(), 1);
    EXPECT_TRUE(installer->files.isEmpty());
    // The single request is the one for the feed.
    EXPECT_EQ(server.requests().size(), 1) << "nothing downloaded";
}
