/*
 * Builds feed records as JSON and gives the tests a fixture that turns the manager's asynchronous
 * queries into plain calls. The fixture sets configuration, bookkeeping values and locale before
 * each test, because all of them are state shared by the whole process. Its query methods start a
 * query, run until the completion has stored an answer and return that answer. A test therefore
 * installs a database first and then calls them in sequence.
 */
#pragma once
// Message records for the tests, written as the publisher's JSON.

#include "SystemMessageKit/SystemMessageManager.h"
#include "testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <gtest/gtest.h>

namespace msgtest {

// A day of January 2026, so d must be 1 to 31. The fixed hour in UTC makes equal days equal
// instants, which the tests of the last seen date rely on.
inline QDateTime day(int d) { return QDateTime(QDate(2026, 1, d), QTime(10, 0), Qt::UTC); }

// forVersions decides whose release notes the record is; version is the release it announces. An
// empty version leaves the field out altogether instead of storing an empty text.
inline QJsonObject note(const QString& name, const QString& locale, int publishedDay, const QStringList& forVersions,
                        const QString& version = {}, const QString& type = "ReleaseNote") {
    QJsonObject fields{{"locale", locale},
                       {"releaseDate", QJsonObject{{"type", "TIMESTAMP"}, {"value", day(publishedDay).toString(Qt::ISODate)}}},
                       {"forVersions", QJsonArray::fromStringList(forVersions)},
                       {"title", "Notes " + name},
                       {"body", "<b>not markup</b>"}};
    if (!version.isEmpty()) fields.insert("version", version);
    return {{"recordName", name}, {"recordType", type}, {"fields", fields}};
}

// A failed assertion leaves just this function; the calling test goes on and is marked as failed.
inline void writeJson(const QString& path, const QJsonDocument& doc) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(doc.toJson());
}

inline QStringList names(const std::vector<sysmsg::MessageRecord>& records) {
    QStringList out;
    for (const auto& r : records) out << r.recordName;
    return out;
}

// The program's configuration, a clean slate of bookkeeping values, and a chosen locale.
class MessageTest : public ::testing::Test {
protected:
    // The configuration differs from the defaults in record type and date field, so code that
    // ignores it finds nothing. German as the locale lets tests tell the user's language from the
    // "en" fallback.
    void SetUp() override {
        SystemMessageManager::configure({"ReleaseNote", "version", "forVersions", "releaseDate", "lastWhatsNewVersion",
                                         "lastSystemMessagePublishedDate"});
        SystemMessageManager::setLastVersion(std::nullopt);
        SystemMessageManager::setLastSystemMessagePublishedDate(std::nullopt);
        SystemMessageManager::setLastReleaseNotesRecordName(std::nullopt);
        QLocale::setDefault(QLocale("de_DE"));
        running = SystemMessageManager::shortVersion();
    }
    // Puts the shared state back to no database, the default configuration and the C locale, so
    // later tests do not inherit it.
    void TearDown() override {
        SystemMessageManager::setDatabase(nullptr);
        SystemMessageManager::configure({});
        QLocale::setDefault(QLocale::c());
    }

    // Without an answer in 30 seconds the expectation fails and the caller gets a "no answer"
    // error, so it can still inspect a result.
    sysmsg::Result<sysmsg::MessageRecord> currentVersionMessage() {
        std::optional<sysmsg::Result<sysmsg::MessageRecord>> out;
        SystemMessageManager::currentVersionMessage([&](const auto& r) { out = r; });
        EXPECT_TRUE(qmtest::waitUntil([&] { return out.has_value(); }, std::chrono::seconds(30)));
        return out.value_or(sysmsg::DatabaseError{"no answer"});
    }
    // Stays empty when no answer came, so comparing it with either true or false fails.
    std::optional<bool> hasNewVersionMessage() {
        std::optional<bool> out;
        SystemMessageManager::hasNewVersionMessage([&](bool b) { out = b; });
        EXPECT_TRUE(qmtest::waitUntil([&] { return out.has_value(); }, std::chrono::seconds(30)));
        return out;
    }
    sysmsg::Result<std::vector<sysmsg::MessageRecord>> newSystemMessages() {
        std::optional<sysmsg::Result<std::vector<sysmsg::MessageRecord>>> out;
        SystemMessageManager::newSystemMessages([&](const auto& r) { out = r; });
        EXPECT_TRUE(qmtest::waitUntil([&] { return out.has_value(); }, std::chrono::seconds(30)));
        return out.value_or(sysmsg::DatabaseError{"no answer"});
    }

    QString running;
};

} // namespace msgtest
