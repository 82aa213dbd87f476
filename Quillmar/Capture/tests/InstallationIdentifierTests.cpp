// The installation identifier: the digest of the primary hardware address, else of a random
// identifier kept once.
#include "Quillmar/Capture/InstallationIdentifier.h"

#include "testing/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>

namespace {

// The parameters are not in the order of the structure's fields: the structure takes loopback
// before physical, and the address last. Two neighbouring bools swap without a compile error, so
// keep the names matched here.
NetworkHardwareInterface nic(const char* name, int index, QByteArray address, bool physical = true, bool loopback = false) {
    return {name, index, loopback, physical, std::move(address)};
}

TEST(InstallationIdentifier, PrimaryHardwareAddress) {
    const QByteArray a = QByteArray::fromHex("001122334455"), b = QByteArray::fromHex("66778899aabb"),
                     c = QByteArray::fromHex("0242ac110002");
    // Loopback and all-zero addresses do not count. A physical device beats a virtual one whatever
    // the index: wlan0 with 4 wins over docker0 with 1. Only among equals does the lowest index
    // decide, so eth0 with 2 wins over wlan0 with 3 although it is listed later.
    const struct {
        const char* name;
        std::vector<NetworkHardwareInterface> interfaces;
        QByteArray address;
    } cases[] = {
        {"none", {}, {}},
        {"loopback only", {nic("lo", 1, QByteArray(6, 0), false, true)}, {}},
        {"zero address", {nic("tun0", 2, QByteArray(6, 0))}, {}},
        {"one device", {nic("lo", 1, {}, false, true), nic("eth0", 2, a)}, a},
        {"lowest index of the devices", {nic("wlan0", 3, b), nic("eth0", 2, a)}, a},
        {"devices before virtual ones", {nic("docker0", 1, c, false), nic("wlan0", 4, b)}, b},
        {"a virtual one when there is nothing else", {nic("docker0", 5, c, false)}, c},
    };
    for (const auto& k : cases) EXPECT_EQ(primaryHardwareAddress(k.interfaces), k.address) << k.name;
}

// A kernel list of devices as files: a loopback, a device-backed card, a virtual bridge, a
// tunnel without an address and an entry that is no interface.
TEST(InstallationIdentifier, InterfacesAreReadFromTheKernelsListOfDevices) {
    const QString root = QDir(qmtest::sandboxDir()).filePath("class-net");
    // The folders on the way are created from the path, so a device comes into being with its
    // first file. A failed ASSERT leaves only this lambda.
    auto write = [&](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(root + "/" + path).path());
        QFile f(root + "/" + path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // Each value ends in a newline, as in the kernel's own files, so the reader has to trim it
    // before parsing.
    auto device = [&](const char* name, const char* index, const char* type, const char* flags, const char* address) {
        write(QString("%1/ifindex").arg(name), QByteArray(index) + "\n");
        write(QString("%1/type").arg(name), QByteArray(type) + "\n");
        write(QString("%1/flags").arg(name), QByteArray(flags) + "\n");
        write(QString("%1/address").arg(name), QByteArray(address) + "\n");
    };
    device("lo", "1", "772", "0x9", "00:00:00:00:00:00");
    // The mixed case is deliberate input: "C1" must be read as the same byte as "c1".
    device("enp3s0", "2", "1", "0x1003", "a4:5e:60:C1:02:0f");
    // The "device" entry is what makes an interface physical: this is the only one that has it and
    // the only one expected to be so.
    QDir().mkpath(root + "/enp3s0/device");
    device("br0", "5", "1", "0x1003", "02:42:ac:11:00:02");
    device("tun0", "7", "65534", "0x10d1", "");
    // One entry is a plain file and the other a folder without an index; both must be skipped,
    // which leaves four interfaces.
    write("bonding_masters", "\n");
    QDir().mkpath(root + "/notaninterface");

    const std::vector<NetworkHardwareInterface> got = networkHardwareInterfaces(root);
    ASSERT_EQ(got.size(), 4u);
    // The expected order is by name, not by creation or index, and the loop below compares by
    // position.
    const struct {
        const char* name;
        int index;
        bool loopback, physical;
        QByteArray address;
    } want[] = {
        {"br0", 5, false, false, QByteArray::fromHex("0242ac110002")},
        {"enp3s0", 2, false, true, QByteArray::fromHex("a45e60c1020f")},
        {"lo", 1, true, false, QByteArray(6, 0)},
        {"tun0", 7, false, false, {}},
    };
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].index, want[i].index);
        EXPECT_EQ(got[i].loopback, want[i].loopback);
        EXPECT_EQ(got[i].physical, want[i].physical);
        EXPECT_EQ(got[i].address, want[i].address);
    }
    // lo has the lower index but is a loopback, and br0 is virtual, so the card's address is
    // chosen.
    EXPECT_EQ(primaryHardwareAddress(got), QByteArray::fromHex("a45e60c1020f"));
    // A missing folder gives an empty list rather than an error.
    EXPECT_TRUE(networkHardwareInterfaces(root + "/missing").empty());
}

// This machine's interfaces as read agree with what the network library reports, so that the
// identifier made from them stays what it was.
TEST(InstallationIdentifier, InterfacesAreTheNetworkLibrarysOnes) {
    // The two lists may come in different orders, so they are matched by name. Equal sizes,
    // together with finding each name below, mean that both hold the same interfaces.
    std::map<QString, NetworkHardwareInterface> read;
    for (const auto& n : networkHardwareInterfaces()) read[n.name] = n;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(read.size(), size_t(all.size()));
    for (const QNetworkInterface& i : all) {
        SCOPED_TRACE(i.name().toStdString());
        // This check has to precede the lookup, as operator[] would insert an empty entry for a
        // missing name.
        ASSERT_TRUE(read.count(i.name()));
        const NetworkHardwareInterface& n = read[i.name()];
        EXPECT_EQ(n.index, i.index());
        EXPECT_EQ(n.loopback, i.flags().testFlag(QNetworkInterface::IsLoopBack) || i.type() == QNetworkInterface::Loopback);
        // Both sides are brought to upper-case hex with colons; an interface without an address
        // gives an empty text on both.
        EXPECT_EQ(n.address.toHex(':').toUpper(), i.hardwareAddress().toUpper().toLatin1());
    }
}

TEST(InstallationIdentifier, DigestOfTheAddressElseOfAKeptRandomIdentifier) {
    defaults::UserDefaults store(QDir(qmtest::sandboxDir()).filePath("identifier-test.json"));
    const QByteArray mac = QByteArray::fromHex("001122334455");
    const QString fromMac = installationIdentifier(mac, store);
    EXPECT_EQ(fromMac, QString::fromLatin1(QCryptographicHash::hash(mac, QCryptographicHash::Sha1).toHex()));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{40}$").match(fromMac).hasMatch());
    EXPECT_FALSE(store.hasValue(kInstallationIdentifierKey)) << "nothing is kept when the address serves";

    const QString first = installationIdentifier({}, store);
    // The fallback has the same 40 hex digits as the digest of an address, so users of the
    // identifier need not tell them apart.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{40}$").match(first).hasMatch());
    EXPECT_NE(first, QString::fromLatin1(QCryptographicHash::hash({}, QCryptographicHash::Sha1).toHex()))
        << "machines without an address must not share the digest of nothing";
    EXPECT_EQ(installationIdentifier({}, store), first) << "the random identifier is made once";
    // A second store object reads the same file, so the identifier must have reached the disk and
    // not just the first object's memory.
    defaults::UserDefaults reread(store.filePath());
    EXPECT_EQ(installationIdentifier({}, reread), first) << "and kept in the file";

    // A store with another file has nothing kept, so a new random identifier is made and must
    // differ.
    defaults::UserDefaults other(QDir(qmtest::sandboxDir()).filePath("identifier-other.json"));
    EXPECT_NE(installationIdentifier({}, other), first);
}

TEST(InstallationIdentifier, ProcessValueIsStable) {
    // The value depends on the machine running the test, so only its form and its repetition can
    // be checked.
    const QString id = installationIdentifier();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{40}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(installationIdentifier(), id);
}

} // namespace
