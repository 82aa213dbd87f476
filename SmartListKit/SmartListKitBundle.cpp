/*
 * Feeds the JSON strings table from the Qt resources into the platform's localization tables, from
 * which smartListKitString then answers by key. The lookup triggers the load itself, so callers
 * need no setup step.
 */
#include "SmartListKit/SmartListKitBundle.h"

#include "Platform/Core/L10n.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QToolButton>

#include <mutex>

void loadSmartListKitBundle() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QString bundle = QString::fromLatin1(kSmartListKitBundle);
        QFile file(QStringLiteral(":/") + bundle + QStringLiteral("/en.lproj/Localizable.json"));
        QJsonObject table;
        if (file.open(QIODevice::ReadOnly)) table = QJsonDocument::fromJson(file.readAll()).object();
        // An unopened file, invalid JSON and an empty object all leave the table empty and end
        // here.
        if (table.isEmpty()) qFatal("unable to find bundle named %s", kSmartListKitBundle);
        for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
            // The bytes are held in locals because the entry is built from bare pointers, which
            // must stay valid through its constructor.
            const QByteArray key = it.key().toUtf8();
            const QByteArray value = it.value().toString().toUtf8();
            const platform::L10nTable entry(kSmartListKitBundle, {{key.constData(), value.constData()}});
        }
    });
}

QString smartListKitString(const char* key) {
    loadSmartListKitBundle();
    return platform::L10n::string(QString::fromLatin1(kSmartListKitBundle), QString::fromLatin1(key));
}

void stylePullDownButton(QToolButton* button) {
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 2px 18px 2px 6px; }"
                                         "QToolButton::menu-indicator { subcontrol-origin: padding; subcontrol-position: right center; right: 4px; }"));
}
