// The installation identifier: the digest of the primary hardware address, else of a random
// identifier kept once.
#include "Quillmar/Capture/InstallationIdentifier.h"

#include "testing/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

NetworkHardwareInterface nic(const char* name, int index, QByteArray address, bool physical = true, bool loopback = false) {
    return {name, index, loopback, physical, std::move(address)};
}

TEST(InstallationIdentifier, PrimaryHardwareAddress) {
    const QByteArray a = QByteArray::fromHex("001122334455"), b = QByteArray::fromHex("66778899aabb"),
                     c = QByteArray::fromHex("0242ac110002");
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

TEST(InstallationIdentifier, DigestOfTheAddressElseOfAKeptRandomIdentifier) {
    defaults::UserDefaults store(QDir(qmtest::sandboxDir()).filePath("identifier-test.json"));
    const QByteArray mac = QByteArray::fromHex("001122334455");
    const QString fromMac = installationIdentifier(mac, store);
    EXPECT_EQ(fromMac, QString::fromLatin1(QCryptographicHash::hash(mac, QCryptographicHash::Sha1).toHex()));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{40}$").match(fromMac).hasMatch());
    EXPECT_FALSE(store.hasValue(kInstallationIdentifierKey)) << "nothing is kept when the address serves";

    const QString first = installationIdentifier({}, store);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{40}$").match(first).hasMatch());
    EXPECT_NE(first, QString::fromLatin1(QCryptographicHash::hash({}, QCryptographicHash::Sha1).toHex()))
        << "machines without an address must not share the digest of nothing";
    EXPECT_EQ(installationIdentifier({}, store), first) << "the random identifier is made once";
    defaults::UserDefaults reread(store.filePath());
    EXPECT_EQ(installationIdentifier({}, reread), first) << "and kept in the file";

    defaults::UserDefaults other(QDir(qmtest::sandboxDir()).filePath("identifier-other.json"));
    EXPECT_NE(installationIdentifier({}, other), first);
}

TEST(InstallationIdentifier, ProcessValueIsStable) {
    const QString id = installationIdentifier();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{40}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(installationIdentifier(), id);
}

} // namespace
