/*
 * Derives a stable identifier by hashing a network device's address, or a random UUID where no
 * address is usable. The function without parameters runs the chain once:
 * networkHardwareInterfaces reads the device folders, primaryHardwareAddress picks one address,
 * and the two-argument function hashes it or falls back to the store.
 */
#include "Quillmar/Capture/InstallationIdentifier.h"

#include "Platform/Core/Logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
        // The length check rejects parts such as "00A" whose value alone would pass. One bad part
        // voids the whole address, so a partly parsed one is never hashed.
        if (!ok || byte > 0xFF || part.size() > 2) return {};
        out.append(char(byte));
    }
    return out;
}
} // namespace

const QString kInstallationIdentifierKey = QStringLiteral("installationIdentifier");

std::vector<NetworkHardwareInterface> networkHardwareInterfaces(const QString& root) {
    // Read from the kernel's own list (what the network library reads too, by a socket of its
    // own; that one costs the program's start time and memory).
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
    };
    constexpr uint kLoopbackFlag = 0x8;    // IFF_LOOPBACK
    constexpr int kLoopbackType = 772;     // ARPHRD_LOOPBACK
    std::vector<NetworkHardwareInterface> out;
    const QDir dir(root);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString base = dir.filePath(name) + QLatin1Char('/');
        bool ok = false;
        const int index = read(base + QStringLiteral("ifindex")).toInt(&ok);
        // An unreadable file reads as an empty string, which is no number, so a folder without an
        // index is left out.
        if (!ok) continue;
        NetworkHardwareInterface n;
        n.name = name;
        n.index = index;
        const uint flags = read(base + QStringLiteral("flags")).toUInt(nullptr, 16);
        // The flags are hexadecimal text: 0x9 & 0x8 is non-zero and marks a loopback device,
        // 0x1003 & 0x8 is zero.
        n.loopback = (flags & kLoopbackFlag) || read(base + QStringLiteral("type")).toInt() == kLoopbackType;
        n.physical = QFileInfo::exists(base + QStringLiteral("device"));
        n.address = addressBytes(read(base + QStringLiteral("address")));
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
        // A physical device with index 5 wins over a bridge with index 2; between two of the same
        // kind the lower index decides, so the choice does not hang on the order of the list.
        if (a->physical != b->physical) return a->physical;
        return a->index < b->index;
    });
    return (*first)->address;
}

QString installationIdentifier(const QByteArray& address, defaults::UserDefaults& store) {
    if (!address.isEmpty()) return sha1Hex(address);
    QString kept = store.string(kInstallationIdentifierKey);
    // Covers a missing value and one that is no UUID. The stored text itself is hashed, so
    // changing its case or format would change the identifier.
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
    // Other threads wait here until the first has finished. A network device added later does not
    // alter the identifier while the process runs.
    std::call_once(once, [] {
        identifier = installationIdentifier(primaryHardwareAddress(networkHardwareInterfaces()),
                                            defaults::UserDefaults::standard());
    });
    return identifier;
}
