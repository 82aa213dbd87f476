#pragma once
// The reporting address: "<scheme>://<public key>@<host>[:port]/<project id>", where the public
// key is 32 lower-case hexadecimal digits and the project id is a number. Reports go over HTTPS;
// plain HTTP is accepted only for a loopback host (a local test server).

#include <QString>
#include <QUrl>

#include <optional>

namespace crashreport {

struct Dsn {
    QString scheme;
    QString publicKey;
    QString host;
    int port = -1;
    QString projectId;

    static std::optional<Dsn> parse(const QString& text);
    // Where reports are posted: <scheme>://<host>[:port]/api/<project id>/store/
    QUrl storeEndpoint() const;
};

// The address configured for this build (empty: reports stay on this machine).
QString configuredDsn();

} // namespace crashreport
