#pragma once
// Messages from the program's publisher: release notes for a version and announcements of newer
// versions, read from the public message database (see PublicDatabase.h).
//
// Every query keeps the records in the user's language or in "en"; release notes prefer the
// user's language even over a newer English record. Three bookkeeping values live in the
// standard defaults; the kit reads them and only callers change them.
//
// Record content is the publisher's outside text: show it as plain text, never as markup.

#include "SystemMessageKit/PublicDatabase.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct SystemMessageConfiguration {
    QString recordType = QStringLiteral("SystemMessage");
    QString versionField = QStringLiteral("version");
    QString forVersionsField = QStringLiteral("forVersions");
    QString publishDateField = QStringLiteral("publishedAt");
    QString lastVersionDefaultKey = QStringLiteral("lastWhatsNewVersion");
    QString lastSystemMessagePublishedDateDefaultKey = QStringLiteral("lastSystemMessagePublishedDate");
    QString lastReleaseNotesRecordNameDefaultKey = QStringLiteral("kSystemMessageKitLastReleaseNotesRecordNameDefaultKey");

    SystemMessageConfiguration() = default;
    // The first six fields; the release-notes key keeps its default.
    SystemMessageConfiguration(QString recordType, QString versionField, QString forVersionsField,
                               QString publishDateField, QString lastVersionDefaultKey,
                               QString lastSystemMessagePublishedDateDefaultKey);
    bool operator==(const SystemMessageConfiguration&) const = default;
};

struct SystemMessageManager {
    using MessageRecord = sysmsg::MessageRecord;
    template <typename T> using Result = sysmsg::Result<T>;

    // The error of a release-notes query that matched nothing.
    struct NoSystemMessageError {
        static QString localizedDescription() { return QStringLiteral("There is no system message"); }
        static sysmsg::DatabaseError asError() { return {localizedDescription()}; }
    };
    static bool isNoSystemMessageError(const sysmsg::DatabaseError& e) { return e == NoSystemMessageError::asError(); }

    static void configure(const SystemMessageConfiguration& configuration);
    static SystemMessageConfiguration configuration();

    // Where the queries go (default: none configured, every query fails).
    static void setDatabase(std::shared_ptr<sysmsg::PublicDatabase> database);
    static std::shared_ptr<sysmsg::PublicDatabase> database();

    // Bookkeeping values in the standard defaults, under the configuration's keys; none removes.
    static std::optional<QString> lastVersion();
    static void setLastVersion(const std::optional<QString>& version);
    static std::optional<QDateTime> lastSystemMessagePublishedDate();
    static void setLastSystemMessagePublishedDate(const std::optional<QDateTime>& date);
    static std::optional<QString> lastReleaseNotesRecordName();
    static void setLastReleaseNotesRecordName(const std::optional<QString>& name);

    // True when lastVersion is not the running version (also when there is none).
    static bool isNewVersion();

    // Completions run once, on the main thread.
    // The release notes of the running version: the newest record in the user's language, else
    // the newest one in "en"; NoSystemMessageError when there is none.
    static void currentVersionMessage(std::function<void(const Result<MessageRecord>&)> completion);
    // Whether a message published since the last seen date announces a newer version; a failed
    // query gives false.
    static void hasNewVersionMessage(std::function<void(bool)> completion);
    // The messages published since the last seen date, newest first.
    static void newSystemMessages(std::function<void(const Result<std::vector<MessageRecord>>&)> completion);

    // The language records are asked for: "zh-Hans" or "zh-Hant" for Chinese, else the bare
    // language of the identifier ("en_US" -> "en", "pt-BR" -> "pt").
    static QString queryLocale(const QString& localeIdentifier);
    // The current locale as "<language>[-<script>]_<territory>" ("zh-Hant_TW", "en_GB").
    static QString currentLocaleIdentifier();
    // The running version ("1.0.0").
    static QString shortVersion();
};
