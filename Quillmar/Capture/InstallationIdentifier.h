#pragma once
// The identifier of this installation, given to the crash-reporting client as its user and
// written into feedback mails: 40 lower-case hexadecimal digits.
//
// It is the SHA-1 digest of the machine's primary network hardware address. A machine without
// a readable address gets the digest of a random identifier made once and kept in the standard
// defaults, so that such machines do not all share one identifier.

#include "Platform/Defaults/UserDefaults.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Computed on first use and kept for the process. Safe from any thread.
QString installationIdentifier();

// One network interface as the identifier sees it.
struct NetworkHardwareInterface {
    QString name;
    int index = 0;
    bool loopback = false;
    bool physical = false;   // backed by a device (not a bridge, tunnel or virtual pair)
    QByteArray address;      // the hardware address bytes (6 for Ethernet and Wi-Fi)
};

// The interfaces of this machine, from the kernel's list of network devices under `root`.
std::vector<NetworkHardwareInterface> networkHardwareInterfaces(const QString& root = QStringLiteral("/sys/class/net"));

// The address the identifier is made from: of the interfaces that are not loopback and have a
// non-zero address, the physical ones first, then by interface index; empty when none.
QByteArray primaryHardwareAddress(const std::vector<NetworkHardwareInterface>& interfaces);

// The standard-defaults key of the kept random identifier.
extern const QString kInstallationIdentifierKey;

// The rule itself: the digest of `address`, else of the identifier kept in `store` (made and
// stored when missing).
QString installationIdentifier(const QByteArray& address, defaults::UserDefaults& store);
