/*
 * Answers which published messages concern the running version, the user's language and the time
 * since the last one seen. A query method takes a copy of the configuration, builds a predicate
 * from it and from the user defaults, and passes the operation to the current database, whose
 * answer arrives later. Configuration and database are process-wide and guarded by one mutex; the
 * stored version, date and record name live in the user defaults under keys from the
 * configuration. configure therefore has to run before those values are read or written. The
 * queries do not move the last seen date; that is left to its setter.
 */
#include "SystemMessageKit/SystemMessageManager.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QLocale>

#include <mutex>

using sysmsg::DatabaseError;
using sysmsg::MessageRecord;
using sysmsg::Predicate;
using sysmsg::Query;
using sysmsg::QueryOperation;
using sysmsg::SortDescriptor;

namespace {

const platform::Logger& log() {
    static const platform::Logger l("SystemMessageKit");
    return l;
}

// Guards the two variables below. It is not recursive, so configuration() and database() must not
// be called while it is held.
std::mutex g_mutex;
SystemMessageConfiguration g_configuration;
std::shared_ptr<sysmsg::PublicDatabase> g_database;

defaults::UserDefaults& standard() { return defaults::UserDefaults::standard(); }

// Accepts the user's language and English, so a message without a translation is still found. For
// a German locale the list is {de, en}.
Predicate localePredicate() {
    const QString identifier = SystemMessageManager::currentLocaleIdentifier();
    const QString locale = SystemMessageManager::queryLocale(identifier);
    log().info("Get current locale identifier: %{public}s, convert to query locale: %{public}s", identifier, locale);
    return Predicate::in(QStringLiteral("locale"), {locale, QStringLiteral("en")});
}

// Without a stored date, as on a first run, there is no lower limit and all messages in the
// accepted languages match. The comparison is strict, so the message whose date was stored does
// not come back.
Predicate sinceLastSeenPredicate(const SystemMessageConfiguration& c) {
    if (const auto date = SystemMessageManager::lastSystemMessagePublishedDate())
        return Predicate::andPredicate({Predicate::greaterThan(c.publishDateField, *date), localePredicate()});
    return localePredicate();
}

} // namespace

// The key for the last release notes record name is not a parameter here and keeps the value its
// declaration gives it.
SystemMessageConfiguration::SystemMessageConfiguration(QString recordType, QString versionField, QString forVersionsField,
                                                       QString publishDateField, QString lastVersionDefaultKey,
                                                       QString lastSystemMessagePublishedDateDefaultKey)
    : recordType(std::move(recordType)), versionField(std::move(versionField)), forVersionsField(std::move(forVersionsField)),
      publishDateField(std::move(publishDateField)), lastVersionDefaultKey(std::move(lastVersionDefaultKey)),
      lastSystemMessagePublishedDateDefaultKey(std::move(lastSystemMessagePublishedDateDefaultKey)) {}

void SystemMessageManager::configure(const SystemMessageConfiguration& configuration) {
    std::lock_guard lock(g_mutex);
    g_configuration = configuration;
}

// Returns a copy, so a query under way is not affected by a later configure.
SystemMessageConfiguration SystemMessageManager::configuration() {
    std::lock_guard lock(g_mutex);
    return g_configuration;
}

void SystemMessageManager::setDatabase(std::shared_ptr<sysmsg::PublicDatabase> database) {
    std::lock_guard lock(g_mutex);
    g_database = std::move(database);
}

// Does not return null: with no database set, a placeholder that fails its queries is created and
// kept. Setting null brings the placeholder back on the next call. The caller shares ownership of
// what it gets.
std::shared_ptr<sysmsg::PublicDatabase> SystemMessageManager::database() {
    std::lock_guard lock(g_mutex);
    if (!g_database) g_database = std::make_shared<sysmsg::UnconfiguredDatabase>();
    return g_database;
}

std::optional<QString> SystemMessageManager::lastVersion() { return standard().stringValue(configuration().lastVersionDefaultKey); }

void SystemMessageManager::setLastVersion(const std::optional<QString>& version) {
    standard().set(configuration().lastVersionDefaultKey, version ? QVariant(*version) : QVariant());
}

std::optional<QDateTime> SystemMessageManager::lastSystemMessagePublishedDate() {
    const QVariant v = standard().object(configuration().lastSystemMessagePublishedDateDefaultKey);
    // A stored value of another type, text included, counts as no date.
    if (v.typeId() != QMetaType::QDateTime || !v.toDateTime().isValid()) return std::nullopt;
    return v.toDateTime();
}

void SystemMessageManager::setLastSystemMessagePublishedDate(const std::optional<QDateTime>& date) {
    standard().set(configuration().lastSystemMessagePublishedDateDefaultKey, date ? QVariant(date->toUTC()) : QVariant());
}

std::optional<QString> SystemMessageManager::lastReleaseNotesRecordName() {
    return standard().stringValue(configuration().lastReleaseNotesRecordNameDefaultKey);
}

void SystemMessageManager::setLastReleaseNotesRecordName(const std::optional<QString>& name) {
    standard().set(configuration().lastReleaseNotesRecordNameDefaultKey, name ? QVariant(*name) : QVariant());
}

// Any difference counts, an older version too, and so does having no stored version. It stays true
// until setLastVersion stores the running version.
bool SystemMessageManager::isNewVersion() { return lastVersion() != shortVersion(); }

QString SystemMessageManager::shortVersion() { return platform::shortVersionString(); }

// Builds language, script for Chinese, and territory: German in Germany gives de_DE, traditional
// Chinese in Taiwan gives zh-Hant_TW. queryLocale relies on "_" standing before the territory and
// "-" before the script.
QString SystemMessageManager::currentLocaleIdentifier() {
    const QLocale locale;
    const QString language = QLocale::languageToCode(locale.language());
    // The script only where it tells something, as in zh-Hant_TW; Qt fills it in always.
    QString identifier = language;
    const QStringList parts = locale.name().split('_');
    if (locale.language() == QLocale::Chinese && locale.script() != QLocale::AnyScript)
        identifier += "-" + QLocale::scriptToCode(locale.script());
    if (locale.territory() != QLocale::AnyTerritory && parts.size() > 1)
        identifier += "_" + QLocale::territoryToCode(locale.territory());
    return identifier;
}

// Reduces an identifier to the form used in the records' locale field. zh-Hans_CN gives zh-Hans
// and zh-Hant_TW gives zh-Hant; for other languages territory and script are dropped, so pt_BR
// gives pt and sr-Latn_RS gives sr.
QString SystemMessageManager::queryLocale(const QString& identifier) {
    if (identifier.startsWith("zh"))
        return identifier.endsWith("CN") || identifier.endsWith("SG") ? QStringLiteral("zh-Hans") : QStringLiteral("zh-Hant");
    QString first = identifier.split('_').value(0);
    if (first.isEmpty()) first = identifier;
    QString language = first.split('-').value(0);
    if (language.isEmpty()) language = first;
    return language;
}

// Finds the message that lists the running version, preferring the user's language to English. A
// database error is passed on, and an empty result becomes NoSystemMessageError, so success means
// a record was found.
void SystemMessageManager::currentVersionMessage(std::function<void(const Result<MessageRecord>&)> completion) {
    const SystemMessageConfiguration c = configuration();
    Query query;
    query.recordType = c.recordType;
    query.predicate = Predicate::andPredicate({Predicate::contains(c.forVersionsField, shortVersion()), localePredicate()});
    // Newest first, which makes the first hit below the latest in its language.
    query.sortDescriptors = {SortDescriptor{c.publishDateField, false}};
    auto op = std::make_shared<QueryOperation>(query);
    log().info("Check if has current version message: %{public}s", query.description());
    // The database stays alive until the query is done, even when another one replaces it.
    auto db = database();
    db->performQueryOperation(op, [completion, db](const Result<std::vector<MessageRecord>>& result) {
        if (!result) return completion(result.error());
        log().info("Check current version message with result count: %ld", qint64(result->size()));
        if (result->empty()) {
            log().error("Last release notes is empty, this should not happend");
            return completion(NoSystemMessageError::asError());
        }
        // With an English record of 5 January ahead of a German one of 4 January, the German one
        // is chosen. When all are English, as for an English user, the loop finds nothing and the
        // newest is returned.
        for (const MessageRecord& r : *result)
            if (r.string("locale") != QStringLiteral("en")) return completion(r);
        completion(result->front());
    });
}

// True when an unseen message names a version above the running one. A failed query gives false,
// so the caller cannot tell it from having no news.
void SystemMessageManager::hasNewVersionMessage(std::function<void(bool)> completion) {
    const SystemMessageConfiguration c = configuration();
    Query query;
    query.recordType = c.recordType;
    query.predicate = sinceLastSeenPredicate(c);
    auto op = std::make_shared<QueryOperation>(query);
    // The predicate runs on full records before the fields are cut down, so locale can be filtered
    // on without being listed here.
    op->desiredKeys = QStringList{c.publishDateField, c.versionField};
    const QString running = shortVersion();
    auto db = database();
    db->performQueryOperation(op, [completion, c, running, db](const Result<std::vector<MessageRecord>>& result) {
        if (!result) return completion(false);
        log().info("Check new system message with result count: %ld", qint64(result->size()));
        for (const MessageRecord& r : *result) {
            const auto version = r.string(c.versionField);
            // Compared as numbers: running 2.9 is below 2.10, which plain text order would
            // reverse. A message without a version text is passed over.
            if (version && sysmsg::compareNumeric(running, *version) < 0) return completion(true);
        }
        completion(false);
    });
}

// Delivers unseen messages newest first, whatever version they name. An empty list is a success
// here, unlike in currentVersionMessage, and records in the user's language and in English are
// both passed on.
void SystemMessageManager::newSystemMessages(std::function<void(const Result<std::vector<MessageRecord>>&)> completion) {
    const SystemMessageConfiguration c = configuration();
    Query query;
    query.recordType = c.recordType;
    query.predicate = sinceLastSeenPredicate(c);
    query.sortDescriptors = {SortDescriptor{c.publishDateField, false}};
    auto db = database();
    // The lambda holds db, which keeps the database alive until the result has been delivered.
    db->performQueryOperation(std::make_shared<QueryOperation>(query),
                              [completion, db](const Result<std::vector<MessageRecord>>& result) { completion(result); });
}
