/*
 * Splits a reporting address into checked parts, giving nothing as soon as one check fails, and
 * builds the posting URL from them.
 */
#include "Platform/CrashReport/Dsn.h"

#include <QHostAddress>
#include <QRegularExpression>

#ifndef QM_REPORTING_URL
#define QM_REPORTING_URL ""
#endif

namespace crashreport {

std::optional<Dsn> Dsn::parse(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    static const QRegularExpression key(QStringLiteral("^[0-9a-f]{32}$"));
    static const QRegularExpression project(QStringLiteral("^/([0-9]+)$"));
    if (!key.match(url.userName()).hasMatch() || !url.password().isEmpty()) return std::nullopt;
    // The path must be a single number: "/42" captures "42", while "/a/42" and "/42/" are refused.
    const auto pm = project.match(url.path());
    if (!pm.hasMatch() || url.hasQuery() || url.hasFragment()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // QHostAddress understands only numeric addresses, so the name localhost is compared
    // separately.
    const bool loopback = url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && loopback)) return std::nullopt;
    return Dsn{scheme, url.userName(), url.host(), url.port(), pm.captured(1)};
}

QUrl Dsn::storeEndpoint() const {
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    // parse stores -1 when the address names no port; the endpoint then omits it too.
    if (port > 0) url.setPort(port);
    url.setPath(QStringLiteral("/api/%1/store/").arg(projectId));
    return url;
}

QString configuredDsn() { return QStringLiteral(QM_REPORTING_URL); }

} // namespace crashreport
