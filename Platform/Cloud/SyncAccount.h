#pragma once
// The program's sync account: the address of a quillmar-cloudd server and the account's bearer
// token, kept in the standard settings (a file of mode 0600). The token is a secret: it is never
// logged or shown; logDescription() names only the server's scheme and host.

#include "Platform/Cloud/Wire.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace defaults {
class UserDefaults;
}

namespace ck {

struct SyncAccount {
    static inline const QString kServerAddressKey = QStringLiteral("cloudServerAddress");
    static inline const QString kTokenKey = QStringLiteral("cloudAccountToken");
    // Optional: a PEM file with the certificate of a server that has one of its own.
    static inline const QString kCertificateKey = QStringLiteral("cloudServerCertificate");

    QUrl serverURL;
    QString token;
    QString certificateFile;

    // The account in the settings (the standard ones by default); none when either part is
    // missing, the address is not http(s), or it is plain http to another computer (logged).
    static std::optional<SyncAccount> load(defaults::UserDefaults* settings = nullptr);
    // "localhost" or a loopback address (127.0.0.0/8, ::1).
    static bool isLoopbackHost(const QString& host);
    void save(defaults::UserDefaults* settings = nullptr) const;
    static void remove(defaults::UserDefaults* settings = nullptr);

    // The service of the account in the standard settings; "not authenticated" without one.
    static std::shared_ptr<Service> makeService();

    QString logDescription() const;
};

} // namespace ck
