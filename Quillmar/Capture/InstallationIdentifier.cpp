#include "Quillmar/Capture/InstallationIdentifier.h"

#include "Platform/Core/Logger.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QUuid>

#include <algorithm>
#include <mutex>

namespace {
const platform::Logger logger("InstallationIdentifier");

QString sha1Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// "AA:BB:CC:DD:EE:FF" to its bytes; empty when it is not colon-separated hexadecimal.
QByteArray addressBytes(const QString& text) {
    QByteArray out;
    for (const QString& part : text.split(u':', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint byte = part.toUInt(&ok, 16);
        if (!ok || byte > 0xFF || part.size() > 2) return {};
        out.append(char(byte));
    }
    return out;
}
} // namespace

const QString kInstallationIdentifierKey = QStringLiteral("installationIdentifier");

std::vector<NetworkHardwareInterface> networkHardwareInterfaces() {
    std::vector<NetworkHardwareInterface> out;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        NetworkHardwareInterface n;
        n.name = i.name();
        n.index = i.index();
        n.loopback = i.flags().testFlag(QNetworkInterface::IsLoopBack) || i.type() == QNetworkInterface::Loopback;
        n.physical = QFileInfo::exists(QStringLiteral("/sys/class/net/%1/device").arg(i.name()));
        n.address = addressBytes(i.hardwareAddress());
        out.push_back(std::move(n));
    }
    return out;
}

QByteArray primaryHardwareAddress(const std::vector<NetworkHardwareInterface>& interfaces) {
    std::vector<const NetworkHardwareInterface*> candidates;
    for (const auto& i : interfaces) {
        const bool zero = std::all_of(i.address.begin(), i.address.end(), [](char c) { return c == 0; });
        if (!i.loopback && !i.address.isEmpty() && !zero) candidates.push_back(&i);
    }
    if (candidates.empty()) return {};
    const auto first = std::min_element(candidates.begin(), candidates.end(), [](auto* a, auto* b) {
        if (a->physical != b->physical) return a->physical;
        return a->index < b->index;
    });
    return (*first)->address;
}

QString installationIdentifier(const QByteArray& address, defaults::UserDefaults& store) {
    if (!address.isEmpty()) return sha1Hex(address);
    QString kept = store.string(kInstallationIdentifierKey);
    if (QUuid(kept).isNull()) {
        kept = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        store.set(kInstallationIdentifierKey, kept);
        logger.info("No network hardware address; made a random installation identifier");
    }
    return sha1Hex(kept.toUtf8());
}

QString installationIdentifier() {
    static std::once_flag once;
    static QString identifier;
    std::call_once(once, [] {
        identifier = installationIdentifier(primaryHardwareAddress(networkHardwareInterfaces()),
                                            defaults::UserDefaults::standard());
    });
    return identifier;
}
